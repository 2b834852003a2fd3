// The bodies of the installer cards: Node.js, CC Switch and the Codex desktop client. Each
// shows, for its phase, what the card is doing and which buttons lead on.
import { useState } from 'react';
import { useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { DiagnosisPanel } from '../../components/DiagnosisPanel';
import { ErrorBox } from '../../components/ErrorBox';
import { ExternalLink } from '../../components/ExternalLink';
import { HelpLink } from '../../components/HelpLink';
import { KeyValueList } from '../../components/KeyValueList';
import { ProgressBar } from '../../components/ProgressBar';
import { Spinner } from '../../components/Spinner';
import type { Diagnosis } from '../../lib/diagnoses';
import { normaliseError, type NormalisedError } from '../../lib/errors';
import { formatBytes, formatDuration } from '../../lib/format';
import { call } from '../../lib/commands';
import type {
  AppImagePlacement,
  DownloadResult,
  InstallerRelease,
  MirrorEntry,
  NodeArchiveOutcome,
  NodeArchiveProposal,
  PlacementOutcome,
  Platform,
} from '../../lib/types';
import { useAppInfo } from '../../stores/appInfo';
import { wizardStore } from '../../stores/wizard';
import type { InstallController } from './controller';
import {
  downloadFigures,
  FALLBACK_PAGES,
  hasDownload,
  isAppImage,
  usable,
  verifiedBadge,
  type DownloadProgressState,
  type InstallerTarget,
} from './installer';
import { outcomeTitle, phaseDownload, phaseRelease, type Item } from './model';
import { FailureBox, OutputPanel, PlanPanel, RecheckButton, RunningPanel } from './panels';

export interface InstallerBodyProps {
  readonly item: Item;
  readonly target: InstallerTarget;
  readonly controller: InstallController;
  readonly title: string;
  readonly platform: Platform | undefined;
  readonly feedback: React.ReactNode;
}

/** The page the card links to: the configured one, else the built-in address. */
function usePage(target: InstallerTarget, release: InstallerRelease | null): string {
  const config = useAppInfo((s) => s.config);
  if (target === 'node') {
    const mirrors: readonly MirrorEntry[] = config?.mirrors?.nodeDist ?? [];
    const own = mirrors.find((m) => m.id === release?.source && m.downloadPage?.trim());
    const first = mirrors.find((m) => m.downloadPage?.trim());
    return (own ?? first)?.downloadPage?.trim() || FALLBACK_PAGES.node;
  }
  const configured = target === 'cc-switch' ? config?.ccSwitch?.downloadPage : config?.codexApp?.downloadPage;
  return configured?.trim() || FALLBACK_PAGES[target];
}

export function InstallerBody(props: InstallerBodyProps) {
  const { item, target, controller, title, platform, feedback } = props;
  const t = useT();
  const step = item.step;
  const release = phaseRelease(step);
  const download = phaseDownload(step);
  const page = usePage(target, release);
  const rechecking = item.recheck.status === 'running';
  const recheck = <RecheckButton recheck={item.recheck} onRecheck={() => void controller.recheck(target)} />;
  const pageLink = (
    <ExternalLink url={page} asButton>
      {t(target === 'cc-switch' ? 'install:actions.openReleasePage' : 'install:actions.openDownloadPage')}
    </ExternalLink>
  );
  const linux = platform === 'linux';

  // Nothing to download for this platform: say so and lead to the download page.
  if (!hasDownload(target, platform)) {
    return (
      <>
        {target === 'codex-app' && <p>{t('install:codexApp.intro')}</p>}
        <Callout variant="info" data-testid="no-installer">
          {t('install:linux.noInstaller', { tool: title })}
        </Callout>
        <div className="install-actions">
          {pageLink}
          {step.name !== 'done' && recheck}
        </div>
        {feedback}
      </>
    );
  }

  const fetch = () => void controller.fetchRelease(target);
  const downloadAgain = () => (release ? void controller.download(target) : fetch());

  switch (step.name) {
    case 'idle':
    case 'skipped':
    case 'planning':
    case 'confirm':
      return (
        <>
          {target === 'codex-app' && <p>{t('install:codexApp.intro')}</p>}
          {linux && target === 'node' && (
            <Callout variant="info" data-testid="no-installer">
              {t('install:linux.noInstaller', { tool: title })} {t('install:linux.nodeArchive')}
            </Callout>
          )}
          <div className="install-actions">
            <Button variant="primary" disabled={rechecking} onClick={fetch}>
              {t(idleDownloadLabel(target, platform))}
            </Button>
            {pageLink}
            {recheck}
            <HelpLink sectionId="one-click">{t('install:oneClick.whatHappens')}</HelpLink>
          </div>
          {target === 'codex-app' && platform === 'windows' && <StoreChoice />}
          {target === 'node' && <ManualSection url={page} open={false} recheck={recheck} />}
          {feedback}
        </>
      );
    case 'fetching_release':
      return (
        <p className="with-icon">
          <Spinner size={14} /> {t('install:state.fetching_release')}
        </p>
      );
    case 'release':
      return (
        <>
          <p>{t(target === 'node' ? 'install:node.oneClick.intro' : target === 'cc-switch' ? 'install:ccSwitch.intro' : 'install:codexApp.intro')}</p>
          <ReleaseCard release={step.release} platform={platform} target={target} />
          {target === 'node' && step.release.requiresAdmin && <p>{t('install:node.oneClick.adminAhead')}</p>}
          {step.downloadCancelled && (
            <Callout variant="info" data-testid="download-cancelled">
              {t('install:download.cancelled')}
            </Callout>
          )}
          <DownloadButton release={step.release} onDownload={() => void controller.download(target)} disabled={rechecking} />
          <div className="install-actions">
            {pageLink}
            {recheck}
          </div>
          {feedback}
        </>
      );
    case 'downloading':
      return (
        <DownloadProgressPanel
          asset={step.release.assetName}
          progress={step.progress}
          cancelling={step.cancelling}
          onCancel={() => void controller.cancelDownload(target)}
        />
      );
    case 'run_planning':
      return (
        <>
          <DownloadDone download={step.download} />
          <p className="with-icon">
            <Spinner size={14} /> {t('install:state.run_planning')}
          </p>
        </>
      );
    case 'downloaded': {
      const ok = usable(step.download);
      return (
        <>
          <DownloadDone download={step.download} />
          {ok && target === 'cc-switch' && <CcSwitchSteps platform={platform} />}
          {ok && target === 'cc-switch' && <BlockedInstaller />}
          {ok && step.runPlan && (
            <>
              <PlanPanel plan={step.runPlan} title={title} platform={platform} />
              <Button variant="primary" disabled={rechecking} onClick={() => void controller.run(target, step.runPlan!)}>
                {t(step.runPlan.requiresAdmin ? 'install:actions.installNowAdmin' : 'install:actions.installNow')}
              </Button>
            </>
          )}
          {ok && linux && isAppImage(step.download) && <AppImagePanel path={step.download.path} onPlaced={() => void controller.recheck(target)} />}
          {ok && linux && target === 'node' && (
            <NodeArchivePanel download={step.download} onInstalled={() => void controller.recheck(target)} />
          )}
          <div className="install-actions">
            {ok ? (
              <FileButtons download={step.download} platform={platform} target={target} />
            ) : (
              <Button variant="secondary" onClick={downloadAgain}>
                {t(target === 'cc-switch' ? 'install:actions.retry' : 'install:actions.redownload')}
              </Button>
            )}
            {ok && !step.runPlan && runsOnThisPlatform(target, platform) && (
              <Button variant="secondary" onClick={() => void controller.planRun(target)}>
                {t('install:actions.prepareRun')}
              </Button>
            )}
            {recheck}
          </div>
          {target === 'node' && !ok && <ManualSection url={page} open recheck={recheck} />}
          {feedback}
        </>
      );
    }
    case 'starting':
    case 'running': {
      const plan = step.plan;
      return (
        <>
          {step.name === 'starting' ? (
            <>
              <PlanPanel plan={plan} title={title} platform={platform} />
              <Button variant="primary" loading>
                {t(plan.requiresAdmin ? 'install:actions.installNowAdmin' : 'install:actions.installNow')}
              </Button>
            </>
          ) : (
            <RunningPanel
              plan={plan}
              title={title}
              platform={platform}
              lines={controller.logs(step.jobId)}
              cancelling={step.cancelling}
              onCancel={() => void controller.cancel(target, step.jobId)}
              adminHint
            />
          )}
        </>
      );
    }
    case 'done': {
      const lines = controller.logs(step.jobId);
      return (
        <>
          {step.jobId && (item.recheck.status === 'idle' || item.recheck.status === 'running') && (
            <Callout variant="success">{t('install:installer.successHint')}</Callout>
          )}
          {feedback}
          {lines.length > 0 && <OutputPanel lines={lines} open={false} />}
        </>
      );
    }
    case 'failed': {
      const lines = controller.logs(step.jobId);
      let box;
      if (step.stage === 'run_plan') {
        box = (
          <>
            {download && <DownloadDone download={download} />}
            <ErrorBox error={step.error} title={t('install:installer.planFailed')} onRetry={() => void controller.planRun(target)} />
            {usable(download) && <FileButtons download={download!} platform={platform} target={target} />}
          </>
        );
      } else if (step.stage === 'start' || step.stage === 'run') {
        const outcome = outcomeTitle('installer', step.done);
        box = (
          <>
            {step.plan && <PlanPanel plan={step.plan} title={title} platform={platform} />}
            <FailureBox
              error={step.error}
              title={t(outcome.key, outcome.values)}
              onRetry={() => (step.plan ? void controller.run(target, step.plan) : fetch())}
              retryLabel={t(step.plan ? 'install:actions.installNowAgain' : 'install:actions.retry')}
            />
            {lines.length > 0 && <OutputPanel lines={lines} open />}
          </>
        );
      } else if (step.stage === 'download') {
        box = <ErrorBox error={step.error} title={t('install:installer.downloadFailed')} onRetry={downloadAgain} />;
      } else {
        const key = target === 'node' ? 'install:node.oneClick.fetchFailed' : target === 'cc-switch' ? 'install:ccSwitch.fetchFailed' : 'install:codexApp.fetchFailed';
        box = <ErrorBox error={step.error} title={t(key)} onRetry={fetch} actions={pageLink} />;
      }
      return (
        <>
          {box}
          <div className="install-actions">{recheck}</div>
          {target === 'node' && <ManualSection url={page} open recheck={recheck} />}
          {feedback}
        </>
      );
    }
    default:
      return (
        <Button variant="secondary" onClick={fetch}>
          {t('install:actions.retry')}
        </Button>
      );
  }
}

function idleDownloadLabel(target: InstallerTarget, platform: Platform | undefined): string {
  if (target === 'node') return platform === 'linux' ? 'install:actions.downloadArchive' : 'install:actions.prepareOneClick';
  if (target === 'codex-app') return platform === 'windows' ? 'install:codexApp.actions.downloadOffline' : 'install:codexApp.actions.downloadAndInstall';
  return 'install:actions.prepare';
}

/** "The installer was blocked or does not open": the diagnosis for an app the system blocked. */
function BlockedInstaller() {
  const t = useT();
  const [state, setState] = useState<{ loading: boolean; error: NormalisedError | null; data: readonly Diagnosis[] | null }>({
    loading: false,
    error: null,
    data: null,
  });
  const run = () => {
    setState({ loading: true, error: null, data: null });
    const request = { symptoms: [{ kind: 'app_blocked_by_os', app: 'CC Switch' }], snapshot: wizardStore.getState().snapshot };
    call('diagnose', { request })
      .then((data) => setState({ loading: false, error: null, data }))
      .catch((failure: unknown) => setState({ loading: false, error: normaliseError(failure), data: null }));
  };
  return (
    <div className="install-blocked">
      <Button variant="ghost" size="sm" loading={state.loading} onClick={run}>
        {t('install:actions.installerBlocked')}
      </Button>
      <ErrorBox error={state.error} onRetry={run} />
      {state.data && <DiagnosisPanel diagnoses={state.data} note={t('install:ccSwitch.blockedNote')} />}
    </div>
  );
}

/** Windows: the Microsoft Store first, and what to do when it does not offer the app. */
function StoreChoice() {
  const t = useT();
  return (
    <>
      <div className="install-actions">
        <CallButton label={t('install:codexApp.actions.openStore')} run={() => call('open_system_uri', { uri: 'ms_store_codex_app' })} variant="primary" />
      </div>
      <Callout variant="info" title={t('install:codexApp.region.title')}>
        <p>{t('install:codexApp.region.body')}</p>
        <ol>
          <li>{t('install:codexApp.region.step1')}</li>
          <li>{t('install:codexApp.region.step2')}</li>
          <li>{t('install:codexApp.region.step3')}</li>
        </ol>
        <CallButton label={t('install:codexApp.actions.openRegionSettings')} run={() => call('open_system_uri', { uri: 'windows_region_settings' })} />
      </Callout>
    </>
  );
}

const runsOnThisPlatform = (target: InstallerTarget, platform: Platform | undefined) =>
  target !== 'cc-switch' && (platform === 'windows' || platform === 'macos');

function ManualSection({ url, open, recheck }: { readonly url: string; readonly open: boolean; readonly recheck: React.ReactNode }) {
  const t = useT();
  return (
    <details className="install-steps" open={open}>
      <summary>{t('install:node.manual.title')}</summary>
      <h3 className="field-label">{t('install:node.steps.title')}</h3>
      <ol>
        <li>{t('install:node.steps.open')}</li>
        <li>{t('install:node.steps.run')}</li>
        <li>{t('install:node.steps.close')}</li>
        <li>{t('install:node.steps.recheck')}</li>
      </ol>
      <p>{t('install:node.downloadPage', { url })}</p>
      <div className="install-actions">
        <ExternalLink url={url} asButton>
          {t('install:actions.openDownloadPage')}
        </ExternalLink>
        {recheck}
      </div>
    </details>
  );
}

function ReleaseCard({ release, platform, target }: { readonly release: InstallerRelease; readonly platform: Platform | undefined; readonly target: InstallerTarget }) {
  const t = useT();
  const sourceKey = `install:release.source.${release.source}`;
  const source = t(sourceKey);
  const items = [
    { label: t('install:release.version'), value: release.version },
    { label: t('install:release.asset'), value: release.assetName },
    { label: t('install:release.sourceLabel'), value: source === sourceKey ? release.source : source },
    ...(target === 'codex-app'
      ? [{ label: t('install:codexApp.release.size'), value: t(platform === 'macos' ? 'install:codexApp.release.sizeDmg' : 'install:codexApp.release.sizeMsix') }]
      : []),
    { label: t('install:release.hash'), value: t(release.sha256 ? 'install:release.hashAvailable' : 'install:release.hashMissing') },
  ];
  return (
    <div className="install-release" data-testid="release-card">
      <KeyValueList items={items} />
      {!release.sha256 && <Callout variant="warning">{t('install:release.hashMissing')}</Callout>}
    </div>
  );
}

/** A release without a published digest is downloaded only after a second, explicit confirmation. */
function DownloadButton({ release, onDownload, disabled }: { readonly release: InstallerRelease; readonly onDownload: () => void; readonly disabled: boolean }) {
  const t = useT();
  const [asking, setAsking] = useState(false);
  return (
    <>
      <Button variant="primary" disabled={disabled} onClick={() => (release.sha256 ? onDownload() : setAsking(true))}>
        {t('install:actions.download')}
      </Button>
      <ConfirmDialog
        open={asking}
        title={t('install:download.confirmUnverified.title')}
        description={t('install:download.confirmUnverified.body')}
        confirmLabel={t('install:download.confirmUnverified.confirm')}
        destructive
        onConfirm={() => {
          setAsking(false);
          onDownload();
        }}
        onCancel={() => setAsking(false)}
      />
    </>
  );
}

export function DownloadProgressPanel({
  asset,
  progress,
  cancelling = false,
  onCancel,
}: {
  readonly asset: string;
  readonly progress: DownloadProgressState | null;
  readonly cancelling?: boolean;
  /** Offered while the download runs; without it the panel only shows the progress. */
  readonly onCancel?: () => void;
}) {
  const t = useT();
  const f = downloadFigures(progress);
  const size =
    f.total !== null && f.total > 0
      ? t('install:download.sizeKnown', { downloaded: formatBytes(f.downloaded), total: formatBytes(f.total) })
      : t('install:download.sizeUnknown', { downloaded: formatBytes(f.downloaded) });
  const pace =
    f.speed === null
      ? ''
      : f.remainingMs === null
        ? t('install:download.speedOnly', { speed: formatBytes(f.speed) })
        : t('install:download.speed', { speed: formatBytes(f.speed), left: formatDuration(f.remainingMs) });
  return (
    <div data-testid="download-progress" data-downloaded={f.downloaded}>
      <ProgressBar value={f.fraction} label={t('install:download.downloading', { asset })} detail={size} />
      {pace && <p className="field-hint">{pace}</p>}
      {onCancel && (
        <div className="install-actions">
          <Button variant="secondary" size="sm" loading={cancelling} disabled={cancelling} onClick={onCancel}>
            {t(cancelling ? 'install:state.cancelling' : 'install:actions.cancelDownload')}
          </Button>
        </div>
      )}
    </div>
  );
}

function DownloadDone({ download }: { readonly download: DownloadResult }) {
  const t = useT();
  const badge = verifiedBadge(download);
  return (
    <Callout variant={download.verified === false ? 'danger' : 'success'} title={t('install:download.doneTitle')} data-verified={badge}>
      <p>
        {t('install:download.path', { path: '' })}
        <code className="selectable">{download.path}</code>
      </p>
      <span className={`badge badge-${badge === 'verified' ? 'pass' : badge === 'verifiedFalse' ? 'fail' : 'warn'}`}>
        {t(`install:download.${badge}`)}
      </span>
    </Callout>
  );
}

function CcSwitchSteps({ platform }: { readonly platform: Platform | undefined }) {
  const t = useT();
  const step = platform === 'macos' ? 'macos' : platform === 'linux' ? 'linux' : 'windows';
  return (
    <div className="install-steps">
      <h3 className="field-label">{t('install:ccSwitch.afterDownload.title')}</h3>
      <ol>
        <li>{t('install:ccSwitch.afterDownload.open')}</li>
        <li>{t(`install:ccSwitch.afterDownload.${step}`)}</li>
        <li>{t('install:ccSwitch.afterDownload.recheck')}</li>
      </ol>
    </div>
  );
}

/** A button that calls the backend and shows its failure beside itself. */
function CallButton({ label, run, variant = 'secondary' }: { readonly label: string; readonly run: () => Promise<unknown>; readonly variant?: 'primary' | 'secondary' }) {
  const [error, setError] = useState<NormalisedError | null>(null);
  return (
    <span className="install-call">
      <Button
        size="sm"
        variant={variant}
        onClick={() => {
          setError(null);
          run().catch((failure: unknown) => setError(normaliseError(failure)));
        }}
      >
        {label}
      </Button>
      <ErrorBox error={error} />
    </span>
  );
}

function FileButtons({ download, platform, target }: { readonly download: DownloadResult; readonly platform: Platform | undefined; readonly target: InstallerTarget }) {
  const t = useT();
  const openLabel =
    platform === 'linux'
      ? t('install:actions.openFile')
      : target === 'codex-app'
        ? t(platform === 'macos' ? 'install:codexApp.actions.openImage' : 'install:codexApp.actions.openPackage')
        : t('install:actions.openInstaller');
  return (
    <>
      <CallButton label={openLabel} run={() => call('open_downloaded_file', { path: download.path, sha256: download.sha256 })} />
      <CallButton label={t('install:actions.showInFolder')} run={() => call('show_downloaded_file', { path: download.path })} />
    </>
  );
}

/** Linux: copy the AppImage to ~/Applications as an executable, after the user saw the plan. */
function AppImagePanel({ path, onPlaced }: { readonly path: string; readonly onPlaced: () => void }) {
  const t = useT();
  const [plan, setPlan] = useState<AppImagePlacement | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<NormalisedError | null>(null);
  const [placed, setPlaced] = useState<PlacementOutcome | null>(null);
  const prepare = () => {
    setError(null);
    call('plan_appimage_placement', { path })
      .then((p) => setPlan(p as AppImagePlacement))
      .catch((failure: unknown) => setError(normaliseError(failure)));
  };
  const apply = () => {
    if (!plan) return;
    setBusy(true);
    call('apply_appimage_placement', { plan })
      .then((outcome) => {
        setPlaced(outcome as PlacementOutcome);
        setPlan(null);
        onPlaced();
      })
      .catch((failure: unknown) => {
        setError(normaliseError(failure));
        setPlan(null);
      })
      .finally(() => setBusy(false));
  };
  if (placed) {
    return (
      <Callout variant="success">
        {t('install:appImage.done', { path: placed.destination })}
        {placed.backup && <> {t('install:appImage.backup', { path: placed.backup })}</>}
      </Callout>
    );
  }
  return (
    <div className="install-appimage">
      <Button variant="primary" onClick={prepare}>
        {t('install:appImage.action')}
      </Button>
      <ErrorBox error={error} onRetry={prepare} />
      <ConfirmDialog
        open={plan !== null}
        title={t('install:appImage.title')}
        description={plan ? t('install:appImage.body', { destination: plan.destination }) : ''}
        confirmLabel={t('install:appImage.action')}
        busy={busy}
        onConfirm={apply}
        onCancel={() => setPlan(null)}
      >
        {plan?.replaces && <Callout variant="warning">{t('install:appImage.replaces')}</Callout>}
      </ConfirmDialog>
    </div>
  );
}

/**
 * Linux: the verified Node.js archive unpacked into the home folder, its commands linked into
 * ~/.local/bin, npm's global folder set, and that bin folder put on PATH — one plan, confirmed once.
 */
function NodeArchivePanel({ download, onInstalled }: { readonly download: DownloadResult; readonly onInstalled: () => void }) {
  const t = useT();
  const [proposal, setProposal] = useState<NodeArchiveProposal | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<NormalisedError | null>(null);
  const [installed, setInstalled] = useState<NodeArchiveOutcome | null>(null);
  const prepare = async () => {
    setError(null);
    try {
      setProposal(await call('plan_node_archive_install', { path: download.path, sha256: download.sha256 }));
    } catch (failure) {
      setError(normaliseError(failure));
    }
  };
  const apply = async () => {
    if (!proposal) return;
    setBusy(true);
    try {
      const applied = await call('apply_node_archive_install', { plan: proposal.plan, path: proposal.path });
      setInstalled(applied.installed);
      onInstalled();
    } catch (failure) {
      setError(normaliseError(failure));
    } finally {
      setBusy(false);
      setProposal(null);
    }
  };
  if (installed) {
    return (
      <Callout variant="success" data-testid="node-archive-done">
        {t('install:nodeArchive.done', { version: installed.version, installDir: installed.installDir, binDir: installed.binDir })}
        {installed.backups.length > 0 && <> {t('install:nodeArchive.backups', { paths: installed.backups.join(', ') })}</>}
      </Callout>
    );
  }
  return (
    <div className="install-node-archive">
      <Button variant="primary" onClick={() => void prepare()}>
        {t('install:nodeArchive.action')}
      </Button>
      <ErrorBox error={error} onRetry={() => void prepare()} />
      <ConfirmDialog
        open={proposal !== null}
        title={t('install:nodeArchive.title', { version: proposal?.plan.version ?? '' })}
        description={t('install:nodeArchive.body')}
        confirmLabel={t('install:nodeArchive.action')}
        busy={busy}
        onConfirm={() => void apply()}
        onCancel={() => setProposal(null)}
      >
        {proposal && <NodeArchiveSteps plan={proposal.plan} path={proposal.path} />}
      </ConfirmDialog>
    </div>
  );
}

function NodeArchiveSteps({ plan, path }: NodeArchiveProposal) {
  const t = useT();
  const links = plan.links.join(', ');
  return (
    <div data-testid="node-archive-plan">
      <ol className="plan-steps">
        <li>
          {t(plan.alreadyUnpacked ? 'install:nodeArchive.steps.alreadyUnpacked' : 'install:nodeArchive.steps.unpack', {
            version: plan.version,
            installDir: plan.installDir,
          })}
        </li>
        <li>{t('install:nodeArchive.steps.link', { links, binDir: plan.binDir })}</li>
        <li>
          {plan.setsNpmPrefix
            ? t('install:nodeArchive.steps.npmPrefix', { prefix: plan.npmPrefix, npmrc: plan.npmrc })
            : t('install:nodeArchive.steps.npmPrefixKept', { prefix: plan.npmPrefix })}
        </li>
        <li>
          {path.alreadyPresent
            ? t('install:nodeArchive.steps.pathPresent', { binDir: plan.binDir })
            : t('install:nodeArchive.steps.path', { binDir: plan.binDir, location: path.location })}
          {!path.alreadyPresent && <code className="selectable block">{path.displayCommand}</code>}
        </li>
      </ol>
      {plan.previous && <p>{t('install:nodeArchive.previous', { previous: plan.previous })}</p>}
      {plan.replaces.length > 0 && (
        <Callout variant="warning">{t('install:nodeArchive.replaces', { paths: plan.replaces.join(', ') })}</Callout>
      )}
      <p className="muted">
        {t('install:nodeArchive.undo', { installDir: plan.installDir, links, binDir: plan.binDir, npmrc: plan.npmrc, location: path.location })}
      </p>
    </div>
  );
}
