// The reference for the streamed-answer benchmark: parses event-stream files
// with eventsource-parser and JSON.parse of every event's data, the way a
// JavaScript client reads a provider's answer, and prints the CPU time a
// parse of each file took, the mean of RUNS parses after a warm-up one, as one
// JSON line:
//   {"openai": 45.1, ...}   (milliseconds, user plus system)
//
//   node bench/node/parse_streams.mjs RUNS NAME=FILE...
// The files are read before the clock starts and fed in 16 KiB pieces, as
// they would arrive from the network.

import { readFileSync } from "node:fs";
import { createParser } from "eventsource-parser";

const runs = Number(process.argv[2]);
const pieceSize = 16 * 1024;

function cpuMilliseconds() {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
}

function parseOnce(bytes) {
  let events = 0;
  let textLength = 0;
  const parser = createParser({
    onEvent(event) {
      if (event.data === "[DONE]") return;
      const object = JSON.parse(event.data);
      events += 1;
      if (typeof object.delta === "string") textLength += object.delta.length;
    },
  });
  const decoder = new TextDecoder();
  for (let at = 0; at < bytes.length; at += pieceSize) {
    parser.feed(decoder.decode(bytes.subarray(at, at + pieceSize), { stream: true }));
  }
  parser.feed(decoder.decode());
  return events + textLength;
}

const figures = {};
for (const argument of process.argv.slice(3)) {
  const [name, file] = argument.split("=");
  const bytes = readFileSync(file);
  parseOnce(bytes);
  const start = cpuMilliseconds();
  for (let run = 0; run < runs; run += 1) parseOnce(bytes);
  figures[name] = (cpuMilliseconds() - start) / runs;
}
console.log(JSON.stringify(figures));
