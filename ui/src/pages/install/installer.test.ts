import { describe, expect, it } from 'vitest';
import type { InstallTarget } from '../../lib/steps';
import type { EventCallback } from '../../lib/transport';
import type { DownloadResult, InstallerRelease, Platform } from '../../lib/types';
import { createInstallController, PROGRESS_EVENT } from './controller';
import { fakeDeps } from './deps.fixture';
import { deferred, fakeCall } from '../../lib/transport.fixture';
import { downloadFigures, hasDownload, releaseCommand, runsInstaller, usable, verifiedBadge } from './installer';
import type { InstallPlan } from '../../lib/install';
import { badge, isLocking, newItem, reduceItem } from './model';

const release = (sha256: string | null = 'ab'.repeat(32)): InstallerRelease => ({
  target: 'node',
  version: 'v22.12.0',
  assetName: 'node-v22.12.0.pkg',
  downloadUrl: 'https://mirror.test/dist/v22.12.0/node-v22.12.0.pkg',
  sha256,
  source: 'official',
  requiresAdmin: true,
});

const result = (verified: boolean | null): DownloadResult => ({
  path: '/cache/downloads/node-v22.12.0.pkg',
  bytes: 10,
  sha256: 'ab'.repeat(32),
  verified,
});

const runPlan: InstallPlan = {
  target: 'node',
  program: 'osascript',
  args: ['-e', 'x'],
  env: {},
  displayCommand: 'osascript -e x',
  registry: null,
  requiresAdmin: true,
  explanationCode: 'node.pkg',
  downloadUrl: null,
  installerPath: '/cache/downloads/node-v22.12.0.pkg',
  installerSha256: 'ab'.repeat(32),
};

describe('installer card rules', () => {
  it('offers what each platform has', () => {
    const table: [InstallTarget & ('node' | 'cc-switch' | 'codex-app'), Platform, boolean, boolean][] = [
      ['node', 'windows', true, true],
      ['node', 'macos', true, true],
      ['node', 'linux', true, false],
      ['cc-switch', 'windows', true, false],
      ['cc-switch', 'linux', true, false],
      ['codex-app', 'macos', true, true],
      ['codex-app', 'linux', false, false],
      ['codex-app', 'unknown', false, false],
    ];
    for (const [target, platform, download, runs] of table) {
      expect([target, platform, hasDownload(target, platform), runsInstaller(target, platform)]).toEqual([target, platform, download, runs]);
    }
    expect(releaseCommand('node', 'linux').name).toBe('fetch_node_archive');
    expect(releaseCommand('node', 'macos')).toEqual({ name: 'fetch_installer_release', args: { target: 'node' } });
  });

  it('computes progress, speed and time left', () => {
    expect(downloadFigures(null)).toEqual({ downloaded: 0, total: null, fraction: null, speed: null, remainingMs: null });
    const half = downloadFigures({ downloaded: 500, total: 1000, startedAt: 0, at: 1000 });
    expect(half).toEqual({ downloaded: 500, total: 1000, fraction: 0.5, speed: 500, remainingMs: 1000 });
    // Unknown or zero total: indeterminate, speed only.
    expect(downloadFigures({ downloaded: 500, total: 0, startedAt: 0, at: 2000 })).toMatchObject({ fraction: null, speed: 250, remainingMs: null });
    expect(downloadFigures({ downloaded: 0, total: 10, startedAt: 5, at: 5 })).toMatchObject({ fraction: 0, speed: null });
  });

  it('never offers a file that failed verification', () => {
    expect([verifiedBadge(result(true)), verifiedBadge(result(false)), verifiedBadge(result(null))]).toEqual(['verified', 'verifiedFalse', 'unverified']);
    expect([usable(result(true)), usable(result(null)), usable(result(false)), usable(null)]).toEqual([true, true, false, false]);
    let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release() });
    item = reduceItem(item, { type: 'download_start', jobId: 'd1', at: 0 });
    item = reduceItem(item, { type: 'download_ok', download: result(false), planRun: true });
    expect(item.step).toMatchObject({ name: 'downloaded', runPlan: null });
  });

  it('a late plan answer does not undo a started download', () => {
    let item = reduceItem(newItem('node', false), { type: 'plan_start' });
    item = reduceItem(item, { type: 'release_start' });
    item = reduceItem(item, { type: 'release_ok', release: release() });
    item = reduceItem(item, { type: 'plan_ok', plan: runPlan });
    expect(item.step.name).toBe('release');
  });

  it('a cancelled download goes back to its release with a note; other downloads are left alone', () => {
    let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release() });
    item = reduceItem(item, { type: 'download_start', jobId: 'd1', at: 0 });
    expect(reduceItem(item, { type: 'download_cancel_requested', jobId: 'other' })).toBe(item);
    item = reduceItem(item, { type: 'download_cancel_requested', jobId: 'd1' });
    expect(item.step).toMatchObject({ name: 'downloading', cancelling: true });
    expect(badge(item).label).toBe('cancelling');
    expect(reduceItem(item, { type: 'download_cancel_refused', jobId: 'd1' }).step).toMatchObject({ name: 'downloading', cancelling: false });
    expect(reduceItem(item, { type: 'download_cancelled', jobId: 'other' })).toBe(item);

    item = reduceItem(item, { type: 'download_cancelled', jobId: 'd1' });
    expect(item.step).toEqual({ name: 'release', release: release(), downloadCancelled: true });
    expect(isLocking(item)).toBe(false);
    // Late progress of the cancelled download changes nothing; a new download starts clean.
    expect(reduceItem(item, { type: 'download_progress', jobId: 'd1', downloaded: 5, total: 9, at: 1 })).toBe(item);
    item = reduceItem(item, { type: 'download_start', jobId: 'd2', at: 2 });
    expect(item.step).toMatchObject({ name: 'downloading', jobId: 'd2', cancelling: false });
    expect('downloadCancelled' in item.step).toBe(false);
  });

  it('ignores progress of other downloads', () => {
    let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release() });
    item = reduceItem(item, { type: 'download_start', jobId: 'd1', at: 100 });
    item = reduceItem(item, { type: 'download_progress', jobId: 'other', downloaded: 99, total: 100, at: 200 });
    expect(item.step).toMatchObject({ name: 'downloading', progress: { downloaded: 0 } });
    item = reduceItem(item, { type: 'download_progress', jobId: 'd1', downloaded: 50, total: 100, at: 200 });
    expect(item.step).toMatchObject({ progress: { downloaded: 50, total: 100, startedAt: 100, at: 200 } });
  });
});

describe('installer card controller', () => {
  function setup(platform: Platform, answers: Record<string, (args: Record<string, unknown>) => unknown>) {
    const listeners = new Map<string, EventCallback<unknown>>();
    const calls: [string, Record<string, unknown>][] = [];
    const tracked: unknown[] = [];
    let clock = 1000;
    const controller = createInstallController(
      fakeDeps({
        track: async (event) => void tracked.push(event),
        invoke: fakeCall(async (name, args = {}) => {
          calls.push([name, args as Record<string, unknown>]);
          const answer = answers[name];
          if (!answer) throw { code: 'other', message: `no ${name}`, params: {} };
          return answer(args as Record<string, unknown>);
        }),
        listen: async (event, callback) => {
          listeners.set(event, callback);
          return () => listeners.delete(event);
        },
        requested: () => ['cc-switch'],
        platform: () => platform,
        now: () => (clock += 500),
      }),
    );
    return { controller, calls, tracked, emit: (e: string, p: unknown) => listeners.get(e)?.(p) };
  }

  it('downloads with progress; CC Switch is offered, never run', async () => {
    let finish: (value: DownloadResult) => void = () => {};
    const page = setup('macos', {
      fetch_installer_release: () => release(),
      download_file: () => new Promise<DownloadResult>((resolve) => (finish = resolve)),
      plan_installer_run: () => runPlan,
    });
    await page.controller.enter();
    await page.controller.fetchRelease('cc-switch');
    const downloading = page.controller.download('cc-switch');
    await new Promise((r) => setTimeout(r, 0));
    const step = page.controller.itemOf('cc-switch')!.step;
    expect(step.name).toBe('downloading');
    const jobId = (step as { jobId: string }).jobId;
    const request = page.calls.find(([name]) => name === 'download_file')![1].request;
    expect(request).toEqual({
      jobId,
      url: release().downloadUrl,
      fileName: release().assetName,
      expectedSha256: release().sha256,
      kind: release().target,
    });
    page.emit(PROGRESS_EVENT, { jobId, downloaded: 4, total: 10 });
    expect(page.controller.itemOf('cc-switch')!.step).toMatchObject({ progress: { downloaded: 4, total: 10 } });
    finish(result(true));
    await downloading;
    // CC Switch is never run by the program: no run plan, the file is offered instead.
    expect(page.controller.itemOf('cc-switch')!.step).toMatchObject({ name: 'downloaded', runPlan: null });
    expect(page.calls.some(([name]) => name === 'plan_installer_run')).toBe(false);
    // The download reports its end like an install job, with its duration.
    expect(page.tracked).toEqual([{ name: 'step_result', step: 'install', status: 'pass', durationMs: expect.any(Number) }]);
  });

  it('a digest failure ends in the download stage', async () => {
    const page = setup('linux', {
      fetch_installer_release: () => release(),
      download_file: () => {
        throw { code: 'hash_mismatch', message: 'hash mismatch', params: { expected: 'a', actual: 'b' } };
      },
    });
    await page.controller.enter();
    await page.controller.fetchRelease('cc-switch');
    await page.controller.download('cc-switch');
    expect(page.controller.itemOf('cc-switch')!.step).toMatchObject({ name: 'failed', stage: 'download', error: { code: 'hash_mismatch' } });
    expect(page.tracked).toMatchObject([{ name: 'step_result', step: 'install', status: 'fail' }]);
  });

  const CANCELLED = { code: 'other', message: 'download cancelled', params: {} };
  it.each([
    ['the cancel stops it: back to the release, no error', 'accepted', CANCELLED, { name: 'release', downloadCancelled: true }],
    ['the cancel comes too late: the file is kept', 'refused', result(true), { name: 'downloaded', runPlan: null }],
    ['a failure of its own after the cancel is shown', 'accepted', { code: 'network', message: 'reset', params: {} }, { name: 'failed', stage: 'download', error: { code: 'network' } }],
    ['a cancellation nobody here asked for is shown', null, CANCELLED, { name: 'failed', stage: 'download', error: CANCELLED }],
  ] as const)('cancelling a download: %s', async (_name, cancel, outcome, step) => {
    const download = deferred<DownloadResult>();
    const page = setup('linux', {
      fetch_installer_release: () => release(),
      download_file: () => download.promise,
      cancel_install: () => (cancel === 'refused' ? Promise.reject({ code: 'job_not_found', message: 'no job', params: {} }) : null),
    });
    await page.controller.enter();
    await page.controller.fetchRelease('cc-switch');
    const downloading = page.controller.download('cc-switch');
    await new Promise((r) => setTimeout(r, 0));
    const jobId = (page.controller.itemOf('cc-switch')!.step as { jobId: string }).jobId;
    if (cancel) {
      await page.controller.cancelDownload('cc-switch');
      expect(page.calls.filter(([name]) => name === 'cancel_install')).toEqual([['cancel_install', { jobId }]]);
      // Asking twice sends one cancel.
      await page.controller.cancelDownload('cc-switch');
      expect(page.calls.filter(([name]) => name === 'cancel_install')).toHaveLength(cancel === 'refused' ? 2 : 1);
    }
    if ('path' in outcome) download.resolve(outcome);
    else download.reject(outcome);
    await downloading;
    expect(page.controller.itemOf('cc-switch')!.step).toMatchObject(step);
  });
});

