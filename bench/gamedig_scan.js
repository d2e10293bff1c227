// Asks every server of a list (HOST:PORT a line) with GameDig, all at once,
// and prints "answered N":
//   node gamedig_scan.js TYPE LIST   (from the folder that holds node_modules)
'use strict';
const fs = require('fs');
const path = require('path');
const { GameDig } = require(path.join(process.cwd(), 'node_modules', 'gamedig', 'dist', 'index.cjs'));

const [type, list] = process.argv.slice(2);
const servers = fs.readFileSync(list, 'utf8').split('\n').filter((line) => line.trim() !== '');
Promise.all(
  servers.map((line) => {
    const colon = line.lastIndexOf(':');
    const host = line.slice(0, colon);
    const port = Number(line.slice(colon + 1));
    return GameDig.query({ type, host, port, maxRetries: 1, givenPortOnly: true }).then(
      () => 1,
      () => 0,
    );
  }),
).then((answers) => process.stdout.write('answered ' + answers.reduce((a, b) => a + b, 0) + '\n'));
