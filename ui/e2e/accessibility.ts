// The accessibility gate of the end-to-end suite: axe-core runs on every page state a test
// reaches, in the light and the dark scheme, and a "serious" or "critical" finding fails the test.
import * as fs from 'node:fs';

import AxeBuilder from '@axe-core/playwright';
import { expect, test, type Page } from '@playwright/test';

/** Impacts that fail a test; "minor" and "moderate" findings are only written to the report. */
const BLOCKING = new Set(['serious', 'critical']);

/**
 * Findings we keep on purpose, each with its reason. A finding is excused when its rule matches and
 * one of its nodes' selectors contains `target`. Keep this list short and every reason specific.
 */
export const AXE_EXCEPTIONS: ReadonlyArray<{ readonly rule: string; readonly target: string; readonly reason: string }> = [];

/**
 * Rules axe still calls experimental that the gate runs as well. A control whose name leaves out
 * the text it shows cannot be called by what a speech-input user reads on it.
 */
const EXTRA_RULES = { 'label-content-name-mismatch': { enabled: true } };

interface Finding {
  readonly rule: string;
  readonly impact: string;
  readonly scheme: 'light' | 'dark';
  readonly targets: readonly string[];
  readonly summary: string;
}

const excused = (rule: string, target: string) =>
  AXE_EXCEPTIONS.some((e) => e.rule === rule && target.includes(e.target));

async function findings(page: Page, scheme: 'light' | 'dark', rules?: string[]): Promise<Finding[]> {
  let builder = new AxeBuilder({ page });
  builder = rules ? builder.withRules(rules) : builder.options({ rules: EXTRA_RULES });
  const results = await builder.analyze();
  return results.violations.flatMap((v) => {
    const targets = v.nodes.map((n) => n.target.join(' ')).filter((t) => !excused(v.id, t));
    if (targets.length === 0) return [];
    return [{ rule: v.id, impact: v.impact ?? 'unknown', scheme, targets, summary: v.help }];
  });
}

let stateCount = 0;

/**
 * Runs axe on the page as it is now. The other colour scheme is checked for contrast only, since
 * that is the only rule the scheme changes; the page is then put back into its own scheme.
 * Every finding of every impact is written beside the test's results as axe-<n>-<state>.json.
 */
export async function expectAccessible(page: Page, state: string): Promise<void> {
  const dark = await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches);
  const own: 'light' | 'dark' = dark ? 'dark' : 'light';
  const other: 'light' | 'dark' = dark ? 'light' : 'dark';
  const all = await findings(page, own);
  await page.emulateMedia({ colorScheme: other });
  try {
    all.push(...(await findings(page, other, ['color-contrast'])));
  } finally {
    await page.emulateMedia({ colorScheme: own });
  }

  stateCount += 1;
  const file = test.info().outputPath(`axe-${stateCount}-${state.replace(/[^\w-]+/g, '_')}.json`);
  fs.mkdirSync(test.info().outputDir, { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ state, findings: all }, null, 2));

  const blocking = all
    .filter((f) => BLOCKING.has(f.impact))
    .map((f) => `${f.rule} (${f.impact}, ${f.scheme}): ${f.summary}\n    ${f.targets.slice(0, 5).join('\n    ')}`);
  expect(blocking, `accessibility of "${state}"`).toEqual([]);
}
