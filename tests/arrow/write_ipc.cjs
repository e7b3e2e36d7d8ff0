// Writes Arrow IPC files with the reference writer, for the bind tests to
// read back. Usage: node write_ipc.cjs <folder holding node_modules/apache-arrow> <out folder>
// Files:
//   types.arrow    one batch of three rows, a column per type of interest
//   batches.arrow  column v (Int64) in batches of 2, 0 and 3 rows
//   schema.arrow   columns a (Int64) and b (Utf8), no rows
//   stream.arrow   types.arrow's table in the stream format (no footer)
//   dict.arrow     column d, dictionary-encoded strings ['x', null]
const { createRequire } = require('module');
const fs = require('fs');
const path = require('path');

const A = createRequire(path.join(path.resolve(process.argv[2]), 'package.json'))('apache-arrow');
const out = process.argv[3];

const field = (name, type, nullable = true) => new A.Field(name, type, nullable);
const col = (values, type) => A.vectorFromArray(values, type);

const types = new A.Table({
  i64: col([1n, null, -9007199254740993n], new A.Int64()),
  f64: col([1.5, null, -0.25], new A.Float64()),
  s: col(['a', null, 'é'], new A.Utf8()),
  ls: col(['long', null, ''], new A.LargeUtf8()),
  bin: col([new Uint8Array([1, 2]), null, new Uint8Array([])], new A.Binary()),
  b: col([true, null, false], new A.Bool()),
  li: col([[1, null, 3], null, []], new A.List(field('item', new A.Int32()))),
  st: col([{ b: 1, a: 'x' }, null, { b: 2, a: null }], new A.Struct([field('b', new A.Int32()), field('a', new A.Utf8())])),
  m: col([new Map([['k', 1], ['j', null]]), null, new Map()],
         new A.Map_(field('entries', new A.Struct([field('key', new A.Utf8(), false), field('value', new A.Int32())]), false))),
});
fs.writeFileSync(path.join(out, 'types.arrow'), A.tableToIPC(types, 'file'));
fs.writeFileSync(path.join(out, 'stream.arrow'), A.tableToIPC(types, 'stream'));

fs.writeFileSync(path.join(out, 'dict.arrow'),
                 A.tableToIPC(new A.Table({ d: col(['x', null], new A.Dictionary(new A.Utf8(), new A.Int32())) }), 'file'));

const batch = (values) => new A.Table({ v: col(values, new A.Int64()) }).batches[0];
const parts = [batch([1n, 2n]), batch([]), batch([3n, 4n, 5n])];
fs.writeFileSync(path.join(out, 'batches.arrow'), A.tableToIPC(new A.Table(parts), 'file'));

const schema = new A.Schema([field('a', new A.Int64()), field('b', new A.Utf8())]);
fs.writeFileSync(path.join(out, 'schema.arrow'), A.tableToIPC(new A.Table(schema), 'file'));
