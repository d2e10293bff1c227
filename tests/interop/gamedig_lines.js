// Asks one server with GameDig and prints what it decoded, one fact a line,
// tab-separated, for the interoperability tests:
//   info NAME MAP PLAYERS MAXPLAYERS
//   player NAME SCORE SECONDS        (seconds cut to whole ones)
//   rule KEY VALUE
// or "error TEXT" and exit status 1.
//   node gamedig_lines.js TYPE HOST PORT   (from the folder that holds node_modules)
'use strict';
const path = require('path');
const { GameDig } = require(path.join(process.cwd(), 'node_modules', 'gamedig', 'dist', 'index.cjs'));

const [type, host, port] = process.argv.slice(2);
GameDig.query({ type, host, port: Number(port), requestRules: true, maxRetries: 1, givenPortOnly: true })
  .then((state) => {
    const lines = [['info', state.name, state.map, state.numplayers, state.maxplayers]];
    for (const p of state.raw.players || []) lines.push(['player', p.name, p.score, Math.trunc(p.time)]);
    for (const [key, value] of Object.entries(state.raw.rules || {})) lines.push(['rule', key, value]);
    process.stdout.write(lines.map((l) => l.join('\t')).join('\n') + '\n');
  })
  .catch((error) => {
    process.stdout.write('error\t' + String(error && error.message ? error.message : error) + '\n');
    process.exit(1);
  });
