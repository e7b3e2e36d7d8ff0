// Reads Arrow IPC files with the reference reader and prints, per file, one
// line: "rows=<n> batches=<n>" then per column " <name>:<type>:<nullable>
// nulls=<n> [values]" (64-bit integers in decimal, NaN as NaN).
// Usage: node read_ipc.cjs <folder holding node_modules/apache-arrow> <file>...
const { createRequire } = require('module');
const fs = require('fs');
const path = require('path');

const arrow = createRequire(path.join(path.resolve(process.argv[2]), 'package.json'))('apache-arrow');

function show(v) {
  if (v === null || v === undefined) return 'null';
  if (typeof v === 'bigint') return v.toString();
  if (typeof v === 'number' && Number.isNaN(v)) return 'NaN';
  return JSON.stringify(v);
}

for (const file of process.argv.slice(3)) {
  const table = arrow.tableFromIPC(fs.readFileSync(file));
  let line = `rows=${table.numRows} batches=${table.batches.length}`;
  for (const field of table.schema.fields) {
    const column = table.getChild(field.name);
    const values = [];
    for (let i = 0; i < table.numRows; ++i) values.push(show(column.get(i)));
    line += ` ${field.name}:${field.type}:${field.nullable} nulls=${column.nullCount} [${values.join(',')}]`;
  }
  console.log(line);
}
