// CC Switch's one-click import: preview the link with the key masked, open it after confirming.
// Offered only when something on this computer takes the link; otherwise the card says so and
// leads to CC Switch's installer, and the steps below stay the way to add the provider by hand.
import { useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { CopyField } from '../../components/CopyField';
import { ErrorBox } from '../../components/ErrorBox';
import { Spinner } from '../../components/Spinner';
import { useStore } from '../../lib/store';
import { installRequestStore } from '../../stores/installRequests';
import { wizardStore } from '../../stores/wizard';
import type { PanelController } from './controller';
import { liveValues } from './panelState';
import { canImport } from './rules';

function installCcSwitch() {
  // Skipped earlier on the install page, it is asked for now.
  installRequestStore.unskip('cc-switch');
  installRequestStore.request('cc-switch');
  wizardStore.goTo('install');
}

/** No program takes ccswitch:// links: the way on is CC Switch's installer or the steps by hand. */
function NoHandler({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const checking = useStore(controller.store, (s) => s.handler.loading);
  return (
    <Callout
      variant="warning"
      title={t('guide:import.noHandler.title')}
      data-testid="cc-switch-missing"
      actions={
        <>
          <Button size="sm" variant="primary" onClick={installCcSwitch}>
            {t('guide:import.noHandler.install')}
          </Button>
          <Button size="sm" variant="secondary" loading={checking} onClick={() => void controller.checkHandler()}>
            {t('guide:import.noHandler.recheck')}
          </Button>
        </>
      }
    >
      {t('guide:import.noHandler.body')}
    </Callout>
  );
}

export function ImportCard({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const panel = useStore(controller.store, (s) => s.panel);
  const handler = useStore(controller.store, (s) => s.handler);
  const preview = useStore(controller.store, (s) => s.preview);
  const open = useStore(controller.store, (s) => s.open);
  const enabled = canImport(liveValues(panel), panel.apiKey);
  const start = () => void controller.startImport();

  let body;
  if (handler.error) {
    body = <ErrorBox error={handler.error} onRetry={() => void controller.checkHandler()} />;
  } else if (!handler.data) {
    body = (
      <p className="with-icon field-hint">
        <Spinner size={14} />
        {t('guide:import.checking')}
      </p>
    );
  } else if (!handler.data.available) {
    body = <NoHandler controller={controller} />;
  } else {
    body = (
      <>
        <div className="test-row">
          <Button variant="primary" disabled={!enabled} loading={preview.loading} onClick={start}>
            {t('guide:import.button')}
          </Button>
          {!enabled && <span className="field-hint">{t('guide:import.needsValues')}</span>}
        </div>
        {handler.data.program && (
          <p className="field-hint" data-testid="cc-switch-handler">
            {t('guide:import.handler', { program: handler.data.program })}
          </p>
        )}
        <p className="field-hint">{t('guide:import.editNote')}</p>
        {panel.importSent && <Callout variant="success">{t('guide:import.sent')}</Callout>}
        <ErrorBox error={preview.error} onRetry={start} />
      </>
    );
  }

  return (
    <Card title={t('guide:import.title')} description={t('guide:import.description')} className="import-card">
      {body}
      <ConfirmDialog
        open={panel.importPreview !== null}
        title={t('guide:import.confirmTitle')}
        description={t('guide:import.confirmBody')}
        confirmLabel={t('guide:import.confirmAction')}
        busy={open.loading}
        onConfirm={() => void controller.confirmImport()}
        onCancel={controller.cancelImport}
      >
        <CopyField label={t('guide:import.linkLabel')} value={panel.importPreview?.displayUrl ?? ''} />
        {panel.importPreview && (
          <p className="field-hint" data-link-route={panel.importPreview.route}>
            {t(`guide:import.route.${panel.importPreview.route}`)}
          </p>
        )}
        {open.error && (
          <>
            <ErrorBox error={open.error} />
            <p className="field-hint">{t('guide:import.failed')}</p>
          </>
        )}
      </ConfirmDialog>
    </Card>
  );
}
