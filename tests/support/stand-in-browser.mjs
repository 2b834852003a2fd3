#!/usr/bin/env node
// A stand-in for the browser that shows the program's app window (Edge's app mode on
// Windows, the desktop's browser elsewhere). It opens the address it was given as the
// page would: the page itself, the trade of the start code for the token (then the same
// code once more, which must be refused), and the event stream, held for a while.
// One JSON line a start goes to the record file; the token never does.
//
// usage: stand-in-browser.mjs RECORD_FILE HOLD_MS [browser arguments…] ADDRESS
import { appendFileSync } from 'node:fs';

const [record, holdText, ...args] = process.argv.slice(2);
const holdMs = Number(holdText);
const address = args.find((a) => a.startsWith('--app='))?.slice('--app='.length) ?? args.at(-1);
const entry = { args: args.map((a) => (a.startsWith('--app=') ? '--app=<address>' : a)), address };

async function trade(origin, code) {
  const answer = await fetch(origin + '/session', { method: 'POST', headers: { 'X-Quillmarsh-Start': code } });
  return { status: answer.status, body: await answer.text() };
}

try {
  const url = new URL(address);
  entry.page = (await fetch(address)).status;
  const code = url.searchParams.get('start') ?? '';
  const first = await trade(url.origin, code);
  entry.trade = first.status;
  entry.tradeAgain = (await trade(url.origin, code)).status;
  const token = first.status === 200 ? JSON.parse(first.body).token : '';
  const call = await fetch(url.origin + '/invoke', {
    method: 'POST',
    headers: { 'X-Quillmarsh-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'get_app_info', args: {} }),
  });
  entry.call = (await call.json()).ok === true;
  // The page holds its event stream until it is closed.
  const page = new AbortController();
  const stream = await fetch(`${url.origin}/events?token=${token}&page=stand-in-${process.pid}`, {
    signal: page.signal,
  });
  entry.events = stream.status;
  appendFileSync(record, JSON.stringify(entry) + '\n');
  await new Promise((resolve) => setTimeout(resolve, holdMs));
  page.abort();
} catch (failure) {
  entry.failure = String(failure);
  appendFileSync(record, JSON.stringify(entry) + '\n');
}
