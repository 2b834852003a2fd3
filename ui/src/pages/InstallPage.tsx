import { useVisitController } from '../lib/useVisitController';
import { toolName, useT } from '../i18n';
import { Button } from '../components/Button';
import { Callout } from '../components/Callout';
import { Card } from '../components/Card';
import { Spinner } from '../components/Spinner';
import { StatusBadge } from '../components/StatusBadge';
import { WizardFooter } from '../components/WizardFooter';
import type { InstallTarget } from '../lib/steps';
import { useStore } from '../lib/store';
import { trackEvent } from '../lib/telemetry';
import { call } from '../lib/commands';
import { listen } from '../lib/transport';
import type { Platform } from '../lib/types';
import { appInfoStore, useAppInfo } from '../stores/appInfo';
import { installRequestStore } from '../stores/installRequests';
import { useWizard, wizardStore } from '../stores/wizard';
import { createInstallController, defaultLater, type InstallController } from './install/controller';
import { badge, isBusy, isHandled, mirrorToExclude, outcomeTitle, phasePlan, targetKind, waitsForNode, type Item } from './install/model';
import { InstallerBody } from './install/InstallerBody';
import { isInstallerTarget } from './install/installer';
import { FailureBox, OutputPanel, PlanPanel, RecheckFeedback, RunningPanel } from './install/panels';

function useController(): InstallController {
  // One controller per visit: the page state starts afresh every time the page is shown.
  return useVisitController(() =>
    createInstallController({
      invoke: call,
      listen,
      getSnapshot: () => wizardStore.getState().snapshot,
      setSnapshot: wizardStore.setSnapshot,
      selectedTools: () => wizardStore.getState().selectedTools,
      requested: () => installRequestStore.getState().requested,
      skipped: () => installRequestStore.getState().skipped,
      unrequest: installRequestStore.unrequest,
      skip: installRequestStore.skip,
      unskip: installRequestStore.unskip,
      setNavigationLocked: wizardStore.setNavigationLocked,
      npmRegistries: () => appInfoStore.getState().config?.mirrors?.npmRegistries ?? [],
      track: (event) => trackEvent(event),
      later: defaultLater,
      platform: () => appInfoStore.getState().info?.platform as Platform | undefined,
    }),
  );
}

const cardTitle = (target: InstallTarget, t: ReturnType<typeof useT>) =>
  target === 'codex-app' ? t('install:codexApp.title') : toolName(target);

export function InstallPage() {
  const t = useT();
  const controller = useController();
  const items = useStore(controller.store, (s) => s.items);
  useStore(controller.store, (s) => s.logRevision);
  const snapshot = useWizard((s) => s.snapshot);
  const locked = useWizard((s) => s.navigationLocked);

  const handled = items.filter(isHandled).length;
  return (
    <div className="page install-page">
      <h1 className="page-title">{t('install:screen.title')}</h1>
      <p className="page-intro">{t('install:screen.intro')}</p>

      {items.length === 0 ? (
        snapshot ? (
          <Callout variant="success" title={t('install:screen.nothingNeeded')}>
            {t('install:screen.nothingNeededHint')}
          </Callout>
        ) : (
          <Callout variant="info">{t('install:screen.noSnapshot')}</Callout>
        )
      ) : (
        <>
          {handled === items.length ? (
            <Callout variant="success">{t('install:screen.allDone')}</Callout>
          ) : (
            <Callout variant="info">
              {t('install:screen.progress', { done: String(handled), total: String(items.length) })} · {t('install:screen.pendingHint')}
            </Callout>
          )}
          {items.map((item) => (
            <TaskCard key={item.target} item={item} controller={controller} />
          ))}
        </>
      )}

      <WizardFooter
        onBack={wizardStore.back}
        onNext={wizardStore.next}
        backDisabled={locked}
        nextDisabled={locked || handled < items.length}
      >
        {locked && <span className="field-hint">{t('install:screen.navigationLocked')}</span>}
      </WizardFooter>
    </div>
  );
}

interface BodyProps {
  readonly item: Item;
  readonly controller: InstallController;
  readonly title: string;
  readonly platform: Platform | undefined;
}

function TaskCard({ item, controller }: { readonly item: Item; readonly controller: InstallController }) {
  const t = useT();
  const platform = useAppInfo((s) => s.info?.platform) as Platform | undefined;
  const title = cardTitle(item.target, t);
  const state = badge(item);
  const props: BodyProps = { item, controller, title, platform };
  return (
    <div data-install-target={item.target} data-phase={item.step.name}>
      <Card title={title} actions={<StatusBadge status={state.status} label={t(`install:state.${state.label}`)} />}>
        {item.step.name === 'skipped' ? (
          <Callout
            variant="warning"
            actions={
              <Button size="sm" variant="secondary" onClick={() => controller.unskip(item.target)}>
                {t('install:actions.undoSkip')}
              </Button>
            }
          >
            {t('install:skip.warning', { tool: title })}
          </Callout>
        ) : (
          <>
            {targetKind(item.target) === 'npm' ? (
              <CommandBody {...props} />
            ) : item.target === 'node' ? (
              <NodeBody {...props} />
            ) : (
              <InstallerCard {...props} />
            )}
            {!isHandled(item) && (
              <div className="install-skip">
                <Button size="sm" variant="ghost" disabled={isBusy(item)} onClick={() => controller.skip(item.target)}>
                  {t('install:actions.skip')}
                </Button>
              </div>
            )}
          </>
        )}
      </Card>
    </div>
  );
}

/** Keys of the re-check feedback per target. */
const RECHECK_KEYS: Readonly<Record<InstallTarget, readonly [string, string]>> = {
  codex: ['install:npm.recheckAfterDone', 'install:npm.recheckStillMissing'],
  'claude-code': ['install:npm.recheckAfterDone', 'install:npm.recheckStillMissing'],
  node: ['install:node.recheckPassed', 'install:node.recheckNotPassed'],
  'cc-switch': ['install:ccSwitch.recheckPassed', 'install:ccSwitch.recheckNotPassed'],
  'codex-app': ['install:codexApp.recheckPassed', 'install:codexApp.recheckNotPassed'],
};

function Feedback({ item, controller }: BodyProps) {
  const [passedKey, notPassedKey] = RECHECK_KEYS[item.target];
  return (
    <RecheckFeedback
      recheck={item.recheck}
      passedKey={passedKey}
      notPassedKey={notPassedKey}
      onRecheck={() => void controller.recheck(item.target)}
    />
  );
}

/** A plan that runs a command: npm for the two tools, Homebrew for Node.js. */
function CommandBody(props: BodyProps) {
  const { item, controller, title, platform } = props;
  const t = useT();
  const snapshot = useWizard((s) => s.snapshot);
  const step = item.step;
  const kind = targetKind(item.target);
  const target = item.target;
  const prepare = (exclude: string | null = null) => void controller.plan(target, exclude);

  // Nothing to confirm while npm is missing: the command could only fail, and no retry would help.
  const underWay = step.name === 'starting' || step.name === 'running' || step.name === 'done';
  if (!underWay && waitsForNode(target, snapshot)) return <NeedsNode title={title} hasNodeCard={controller.itemOf('node') !== undefined} />;

  switch (step.name) {
    case 'idle':
      return <Button onClick={() => prepare()}>{t('install:actions.prepare')}</Button>;
    case 'planning':
      return (
        <p className="with-icon">
          <Spinner size={14} /> {t('install:state.planning')}
        </p>
      );
    case 'confirm':
    case 'starting':
      return (
        <>
          <PlanPanel plan={step.plan} title={title} platform={platform} />
          <Button variant="primary" loading={step.name === 'starting'} onClick={() => void controller.run(target, step.plan)}>
            {t('install:actions.run')}
          </Button>
        </>
      );
    case 'running':
      return (
        <RunningPanel
          plan={step.plan}
          title={title}
          platform={platform}
          lines={controller.logs(step.jobId)}
          cancelling={step.cancelling}
          onCancel={() => void controller.cancel(target, step.jobId)}
        />
      );
    case 'done': {
      const lines = controller.logs(step.jobId);
      return (
        <>
          {(item.recheck.status === 'idle' || item.recheck.status === 'running') && (
            <Callout variant="success">{t(kind === 'npm' ? 'install:npm.successHint' : 'install:installer.successHint')}</Callout>
          )}
          <Feedback {...props} />
          {lines.length > 0 && <OutputPanel lines={lines} open={false} />}
        </>
      );
    }
    case 'failed': {
      const exclude = mirrorToExclude(step, controller.registries());
      const outcome = step.stage === 'plan' && kind === 'installer' ? { key: 'install:installer.planFailed' } : outcomeTitle(kind, step.done);
      const lines = controller.logs(step.jobId);
      return (
        <>
          {step.plan && step.stage !== 'plan' && <PlanPanel plan={step.plan} title={title} platform={platform} />}
          <FailureBox
            error={step.error}
            title={t(outcome.key, outcome.values)}
            onRetry={() => prepare(exclude)}
            retryLabel={t(exclude ? 'install:actions.changeMirror' : 'install:actions.retry')}
          />
          {lines.length > 0 && <OutputPanel lines={lines} open />}
        </>
      );
    }
    default:
      return (
        <Button variant="secondary" onClick={() => prepare()}>
          {t('install:actions.retry')}
        </Button>
      );
  }
}

/** Moves the reader to another task card, heading first, as a page change does. */
function showCard(target: InstallTarget) {
  const heading = document.querySelector<HTMLElement>(`[data-install-target="${target}"] .card-title`);
  if (!heading) return;
  heading.tabIndex = -1;
  heading.scrollIntoView?.({ block: 'nearest' });
  heading.focus();
}

/** An npm card while npm is missing: what it waits for, and the way to the card that brings it. */
function NeedsNode({ title, hasNodeCard }: { readonly title: string; readonly hasNodeCard: boolean }) {
  const t = useT();
  const node = toolName('node');
  return (
    <Callout
      variant="info"
      data-testid="needs-node"
      actions={
        hasNodeCard ? (
          <Button size="sm" variant="secondary" onClick={() => showCard('node')}>
            {t('install:actions.goToCard', { tool: node })}
          </Button>
        ) : undefined
      }
    >
      {t('install:npm.needsNode', { tool: title })}
    </Callout>
  );
}

/** Node.js: with Homebrew a command plan; otherwise the installer card (download, verify, run). */
function NodeBody(props: BodyProps) {
  const plan = phasePlan(props.item.step);
  if (plan !== null && plan.program.trim() !== '' && !plan.installerPath) return <CommandBody {...props} />;
  return <InstallerCard {...props} />;
}

function InstallerCard(props: BodyProps) {
  const target = props.item.target;
  if (!isInstallerTarget(target)) return null;
  return (
    <InstallerBody
      item={props.item}
      target={target}
      controller={props.controller}
      title={props.title}
      platform={props.platform}
      feedback={<Feedback {...props} />}
    />
  );
}
