// Lists a Steam master with steam-server-query and prints one address a line
// for the interoperability tests, or "error TEXT" and exit status 1.
//   node steam_master_lines.js HOST:PORT REGION [FILTER]   (from the folder that holds node_modules)
// FILTER is the filter text ("\gamedir\hl2mp\empty\1"). steam-server-query
// takes an object and writes the text itself, counting the keys of a nested
// nand/nor object for its N, so the text is read back into that form here.
'use strict';
const path = require('path');
const { queryMasterServer } = require(path.join(process.cwd(), 'node_modules', 'steam-server-query'));

function filterObject(text) {
  const parts = text.split('\\').slice(1);
  const top = {};
  for (let i = 0; i + 1 < parts.length; i += 2) {
    const key = parts[i];
    if (key === 'nand' || key === 'nor') {
      const nested = {};
      for (let n = Number(parts[i + 1]); n > 0 && i + 3 < parts.length; n--) {
        i += 2;
        nested[parts[i]] = parts[i + 1];
      }
      top[key] = nested;
    } else {
      top[key] = parts[i + 1];
    }
  }
  return top;
}

const [master, region, filter = ''] = process.argv.slice(2);
// Three seconds a page: the tests run beside others on a busy machine.
queryMasterServer(master, Number(region), filterObject(filter), 3000)
  .then((servers) => {
    process.stdout.write(servers.map((s) => s + '\n').join(''));
  })
  .catch((error) => {
    process.stdout.write('error\t' + String(error && error.message ? error.message : error) + '\n');
    process.exit(1);
  });
