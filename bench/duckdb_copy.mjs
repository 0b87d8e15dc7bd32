// DuckDB's COPY of a JSON Lines file into files of at most FILE_SIZE_BYTES, on THREADS threads:
// the peer bench/duckdb_peer.sh times against tranchette-split --max-bytes.
//   node bench/duckdb_copy.mjs INPUT.jsonl OUTPUT_DIR BYTES THREADS
import { DuckDBInstance } from '@duckdb/node-api';

const [input, output, bytes, threads] = process.argv.slice(2);
const quoted = (text) => `'${text.replaceAll("'", "''")}'`;
const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
const connection = await instance.connect();
await connection.run(
    `COPY (SELECT * FROM read_json(${quoted(input)}, format = 'newline_delimited')) ` +
    `TO ${quoted(output)} (FORMAT json, FILE_SIZE_BYTES ${Number(bytes)})`);
