import { test as base } from '@playwright/test';

import { Machine } from './machine';

export const test = base.extend<{ machine: Machine }>({
  machine: async ({}, use) => {
    const machine = new Machine();
    await use(machine);
    await machine.stop();
  },
});
export { expect } from '@playwright/test';
