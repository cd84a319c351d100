// The tables of cases in tests/contract/content/ that both systems' runners read: tab-separated,
// "#" comment lines, the first other line naming the columns (see the README there).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const TABLES = join(dirname(fileURLToPath(import.meta.url)), '../../contract/content');

// The rows of a table as records by column name; a row with a field too many or too few is a
// mistake in the table, not a case.
export function readTable(name) {
  const lines = readFileSync(join(TABLES, name), 'utf8').split('\n').filter((line) => line && !line.startsWith('#'));
  const [header, ...rows] = lines.map((line) => line.split('\t'));
  return rows.map((fields, index) => {
    if (fields.length !== header.length) {
      throw new Error(`${name}: row ${index + 1} has ${fields.length} fields, the header ${header.length}`);
    }
    return Object.fromEntries(header.map((column, i) => [column, fields[i]]));
  });
}

// A list field: "-" for none, else the items between the separator.
export function listOf(field, separator = ' ') {
  return field === '-' ? [] : field.split(separator);
}

// How the row runs on Linux, as the test's options: a row the system cannot make is skipped with
// its reason; a row marked "fault: ..." is a fault of the program known and left open: it runs,
// and its failure is shown as a to-do of the run rather than failing it.
export function linuxRun(row) {
  if (row.linux === 'run') return {};
  if (row.linux.startsWith('fault:')) return { todo: row.linux };
  return { skip: row.linux };
}
