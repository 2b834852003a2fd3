// The installer cards (Node.js, CC Switch, Codex client): what each platform offers, the figures
// of a running download, and the pure rules the card bodies follow.
import type { InstallTarget } from '../../lib/steps';
import type { DownloadResult, InstallerRelease, Platform } from '../../lib/types';

/** Built-in pages for when the configuration names none. */
export const FALLBACK_PAGES = {
  node: 'https://nodejs.org/en/download',
  'cc-switch': 'https://github.com/farion1231/cc-switch/releases/latest',
  'codex-app': 'https://openai.com/chatgpt/download/',
} as const;

export type InstallerTarget = keyof typeof FALLBACK_PAGES;

export const isInstallerTarget = (target: InstallTarget): target is InstallerTarget => target in FALLBACK_PAGES;

/**
 * Whether the program itself runs the downloaded file on this platform. CC Switch never; Node.js
 * and the Codex client only where an installer command exists (Windows, macOS).
 */
export function runsInstaller(target: InstallerTarget, platform: Platform | undefined): boolean {
  if (target === 'cc-switch') return false;
  return platform === 'windows' || platform === 'macos';
}

/**
 * Whether the platform has a file to download for the target at all. On Linux CC Switch publishes
 * AppImages and .deb packages; Node.js has its verified binary archive; the Codex client has nothing.
 */
export function hasDownload(target: InstallerTarget, platform: Platform | undefined): boolean {
  if (platform === 'windows' || platform === 'macos') return true;
  if (platform === 'linux') return target !== 'codex-app';
  return false;
}

/** On Linux Node.js comes as its binary archive: there is no installer to run. */
export const releaseCommand = (target: InstallerTarget, platform: Platform | undefined) =>
  target === 'node' && platform === 'linux'
    ? ({ name: 'fetch_node_archive', args: {} } as const)
    : ({ name: 'fetch_installer_release', args: { target } } as const);

export interface DownloadFigures {
  readonly downloaded: number;
  readonly total: number | null;
  /** 0–1 when the total is known and positive, else null (indeterminate). */
  readonly fraction: number | null;
  /** Bytes per second since the download started; null before a second byte count is known. */
  readonly speed: number | null;
  /** Milliseconds left at the current speed; null when unknown. */
  readonly remainingMs: number | null;
}

export interface DownloadProgressState {
  readonly downloaded: number;
  readonly total: number | null;
  readonly startedAt: number;
  readonly at: number;
}

export function downloadFigures(progress: DownloadProgressState | null): DownloadFigures {
  if (!progress) return { downloaded: 0, total: null, fraction: null, speed: null, remainingMs: null };
  const { downloaded, total } = progress;
  const fraction = total !== null && total > 0 ? Math.min(1, downloaded / total) : null;
  const elapsed = progress.at - progress.startedAt;
  const speed = elapsed > 0 && downloaded > 0 ? (downloaded * 1000) / elapsed : null;
  const remainingMs =
    speed !== null && total !== null && total > 0 ? (Math.max(0, total - downloaded) * 1000) / speed : null;
  return { downloaded, total, fraction, speed, remainingMs };
}

/** The download request for a release; the job id ties progress events to this card. */
/** The download of a release; `kind` (what it installs) picks the size the backend allows. */
export function downloadRequest(release: InstallerRelease, jobId: string) {
  const kind = DOWNLOAD_KINDS.find((k) => k === release.target) ?? null;
  return { jobId, url: release.downloadUrl, fileName: release.assetName, expectedSha256: release.sha256, kind };
}

const DOWNLOAD_KINDS = ['node', 'cc-switch', 'codex-app'] as const;

/** A download that failed verification must not be opened or run. */
export const usable = (download: DownloadResult | null): boolean => download !== null && download.verified !== false;

export const isAppImage = (download: DownloadResult | null): boolean =>
  download !== null && download.path.toLowerCase().endsWith('.appimage');

export type VerifiedBadge = 'verified' | 'verifiedFalse' | 'unverified';

export function verifiedBadge(download: DownloadResult): VerifiedBadge {
  if (download.verified === true) return 'verified';
  if (download.verified === false) return 'verifiedFalse';
  return 'unverified';
}
