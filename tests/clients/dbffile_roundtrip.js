// Writes records into a table with the npm package dbffile, then reads the
// table again through a fresh DBFFile.open.
//
// Usage: node dbffile_roundtrip.js <dbffile module dir> <table.DBF> <batches.json>
// batches.json holds a list of batches, each a list of records (field name to
// value; a D value is a 'YYYY-MM-DD' text). Each batch is one appendRecords
// call. Prints one JSON object: the fields DBFFile.open reports, each batch's
// refusal message (null when it was appended), the record count of the
// reopened table and its records (D values again as 'YYYY-MM-DD'), or the
// message of the step that failed.
'use strict';

const fs = require('fs');

async function main() {
  const [moduleDir, table, batchesFile] = process.argv.slice(2);
  const { DBFFile } = require(moduleDir);
  const batches = JSON.parse(fs.readFileSync(batchesFile, 'utf8'));
  const result = { opened: null, fields: null, batches: [], reopened: null };

  let dbf;
  try {
    dbf = await DBFFile.open(table);
  } catch (error) {
    result.opened = error.message;
    return result;
  }
  result.fields = dbf.fields.map(f => [f.name, f.type, f.size, f.decimalPlaces]);
  const dates = new Set(dbf.fields.filter(f => f.type === 'D').map(f => f.name));

  for (const batch of batches) {
    const records = batch.map(record => {
      const copy = {};
      for (const [name, value] of Object.entries(record)) {
        copy[name] = dates.has(name) && value !== null ? new Date(value) : value;
      }
      return copy;
    });
    try {
      await dbf.appendRecords(records);
      result.batches.push(null);
    } catch (error) {
      result.batches.push(error.message);
    }
  }

  try {
    const again = await DBFFile.open(table);
    const records = await again.readRecords();
    result.reopened = {
      count: again.recordCount,
      records: records.map(record => {
        const plain = {};
        for (const [name, value] of Object.entries(record)) {
          plain[name] = value instanceof Date ? value.toISOString().slice(0, 10) : value;
        }
        return plain;
      }),
    };
  } catch (error) {
    result.reopened = error.message;
  }
  return result;
}

main().then(
  result => process.stdout.write(JSON.stringify(result) + '\n'),
  error => {
    process.stderr.write(String(error && error.stack || error) + '\n');
    process.exit(1);
  });
