// The interface and the backend agree on command names: every name the interface may call is
// registered by the built backend, except the ones listed as known gaps.
import { describe, expect, it } from 'vitest';
import { registeredNames, untypedCallers } from '../../scripts/backend-names.mjs';
import { BACKEND_COMMAND_NAMES, KNOWN_GAPS } from './commands';

describe('command names', () => {
  const registered = registeredNames();

  it('the backend registers every name the interface calls, known gaps aside', () => {
    const missing = BACKEND_COMMAND_NAMES.filter((name) => !registered.includes(name));
    expect(missing.sort()).toEqual([...KNOWN_GAPS].sort());
  });

  it('a known gap that the backend now registers leaves the list', () => {
    expect(KNOWN_GAPS.filter((name) => registered.includes(name))).toEqual([]);
  });

  it('pages reach the backend only through the typed call', () => {
    expect(untypedCallers(['lib/transport.ts', 'lib/commands.ts'])).toEqual([]);
  });
});
