import { expect, expectAccessible, test } from './fixtures';

test('the welcome page loads, switches language and starts the checks', async ({ machine, page }) => {
  machine.healthy();
  await page.goto(await machine.start());

  await expect(page.getByText('Quillmarsh Vidodivazu').first()).toBeVisible();
  // The address bar no longer shows the token.
  expect(page.url()).not.toContain('token=');
  await expectAccessible(page, 'welcome');

  await page.getByRole('button', { name: 'Language' }).click();
  await expect(page.getByRole('button', { name: '开始检查' })).toBeVisible();
  await expectAccessible(page, 'welcome-zh');
  await page.getByRole('button', { name: '语言' }).click();
  const start = page.getByRole('button', { name: 'Start checks' });
  await expect(start).toBeVisible();

  await start.click();
  // The focus follows the page change to the new page's heading.
  await expect(page.getByRole('heading', { name: 'Environment check' })).toBeFocused();
  await expect(page.getByRole('button', { name: /Next/ })).toBeEnabled();
  await expectAccessible(page, 'env-check-done');
});

test('the bridge refuses calls without the token', async ({ machine, request }) => {
  const url = new URL(await machine.start());
  const anonymous = await request.post(`${url.origin}/invoke`, { data: { name: 'get_app_info' } });
  expect(anonymous.status()).toBe(401);
  const foreign = await request.post(`${url.origin}/invoke`, {
    data: { name: 'get_app_info' },
    headers: { 'X-Quillmarsh-Token': url.searchParams.get('token')!, Origin: 'https://evil.example' },
  });
  expect(foreign.status()).toBe(403);
});

test('a start address opens one page: its code is traded for the token, a reload keeps working, a second use is refused', async ({
  machine,
  page,
  request,
}) => {
  const url = new URL(await machine.start());
  const answer = await request.post(`${url.origin}/start-code`, {
    headers: { 'X-Quillmarsh-Token': url.searchParams.get('token')! },
  });
  const { address } = (await answer.json()) as { address: string };
  expect(address).not.toContain('token');

  await page.goto(address);
  await expect(page.getByRole('button', { name: 'Start checks' })).toBeVisible();
  expect(page.url()).not.toContain('start=');
  await page.reload();
  await expect(page.getByRole('button', { name: 'Start checks' })).toBeVisible();

  // Another tab given the same address (from the browser's history) gets nothing but the reason.
  const later = await page.context().newPage();
  await later.goto(address);
  await expect(later.getByText(/already used or has expired/)).toBeVisible();
  await expect(later.getByRole('button', { name: 'Start checks' })).toHaveCount(0);
});
