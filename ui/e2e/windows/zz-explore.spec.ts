import { expect, runChecks, test } from '../fixtures';
import { Machine } from '../machine';
test('explore', async ({ page }) => {
  const machine = new Machine('windows', 'zh-CN');
  try {
    await runChecks(machine, page);
    const rows = await page.locator('[data-check-id]').evaluateAll((es) => es.map((e) => `${e.getAttribute('data-check-id')}=${e.getAttribute('data-status')}: ${(e as HTMLElement).innerText.replace(/\n/g, ' | ')}`));
    console.log(rows.join('\n'));
    await page.screenshot({ path: '/tmp/31w-check.png', fullPage: true });
  } finally { await machine.stop(); }
});
