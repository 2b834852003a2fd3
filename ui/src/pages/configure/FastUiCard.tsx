// The Zuroz Ader EV card (Codex, API-key path): the toolkit's state, its three actions with a
// confirmation that shows the exact command and the archive's digest, and the job's output.
// Where the toolkit cannot run (any system but Windows) there is no card.
import { useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { CopyField } from '../../components/CopyField';
import { ErrorBox } from '../../components/ErrorBox';
import { LogView } from '../../components/LogView';
import { useStore } from '../../lib/store';
import { call } from '../../lib/commands';
import { listen } from '../../lib/transport';
import { useVisitController } from '../../lib/useVisitController';
import { actionEnabled, createFastUiController, FAST_UI_ACTIONS, type FastUiController } from './fastUi';

function actionLabel(action: string, installed: boolean, t: ReturnType<typeof useT>): string {
  if (action === 'install' && installed) return t('guide:fastui.action.reinstall');
  return t(`guide:fastui.action.${action}`);
}

function FastUiDialog({ controller }: { readonly controller: FastUiController }) {
  const t = useT();
  const chosen = useStore(controller.store, (s) => s.chosen);
  const plan = useStore(controller.store, (s) => s.plan.data);
  const starting = useStore(controller.store, (s) => s.start.loading);
  return (
    <ConfirmDialog
      open={chosen !== null && plan !== null}
      destructive={chosen === 'restore'}
      title={t('guide:fastui.confirmTitle')}
      description={chosen ? t(`guide:fastui.confirm.${chosen}`) : undefined}
      confirmLabel={t('guide:fastui.confirmAction')}
      busy={starting}
      onConfirm={() => void controller.confirm()}
      onCancel={controller.cancelDialog}
    >
      {plan && (
        <>
          <CopyField
            label={t('guide:fastui.commandLabel')}
            value={plan.displayCommand}
            hint={t('guide:fastui.integrity', { sha256: plan.toolkitSha256 })}
          />
          {plan.reinstall && <Callout variant="warning">{t('guide:fastui.reinstallNote')}</Callout>}
        </>
      )}
    </ConfirmDialog>
  );
}

export function FastUiCard({ controller }: { readonly controller?: FastUiController }) {
  const t = useT();
  const own = useVisitController(() => controller ?? createFastUiController({ invoke: call, listen }));
  const status = useStore(own.store, (s) => s.status.data);
  const view = useStore(own.store, (s) => s);

  // Nothing until the backend has answered, nothing when it could not, and nothing where the
  // toolkit cannot run: a card about a Windows-only add-on is noise anywhere else.
  if (!status?.supported) return null;
  return (
    <Card title={t('guide:fastui.title')} description={t('guide:fastui.description')} className="fastui-card">
      <Callout variant="warning" title={t('guide:fastui.caveatTitle')}>
        {t('guide:fastui.caveat', { build: status.testedCodexBuild, version: status.toolkitVersion })}
      </Callout>
      {status.installed && <Callout variant="success">{t('guide:fastui.installedAt', { path: status.shortcutPath })}</Callout>}
      {!status.installed && status.blockedCode && <Callout variant="info">{t(status.blockedCode)}</Callout>}
      <div className="button-row">
        {FAST_UI_ACTIONS.map((action) => (
          <Button
            key={action}
            variant={action === 'install' ? 'primary' : 'secondary'}
            disabled={!actionEnabled(action, status, view.running)}
            loading={view.chosen === action && view.plan.loading}
            onClick={() => void own.choose(action)}
          >
            {actionLabel(action, status.installed, t)}
          </Button>
        ))}
      </div>
      <p className="field-hint">{t('guide:fastui.reversible')}</p>
      <ErrorBox error={view.plan.error} />
      <ErrorBox error={view.start.error} />
      {(view.running || view.lines.length > 0) && (
        <LogView lines={view.lines} emptyText={t('guide:fastui.starting')} maxHeight={200} />
      )}
      {view.result &&
        (view.result.success ? (
          <Callout variant="success">{t('guide:fastui.succeeded')}</Callout>
        ) : (
          <Callout variant="danger">{t('guide:fastui.failed')}</Callout>
        ))}
      <FastUiDialog controller={own} />
    </Card>
  );
}
