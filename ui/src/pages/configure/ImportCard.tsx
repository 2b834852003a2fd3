// CC Switch's one-click import: preview the link with the key masked, open it after confirming.
import { useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { CopyField } from '../../components/CopyField';
import { ErrorBox } from '../../components/ErrorBox';
import { useStore } from '../../lib/store';
import type { PanelController } from './controller';
import { liveValues } from './panelState';
import { canImport } from './rules';

export function ImportCard({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const panel = useStore(controller.store, (s) => s.panel);
  const preview = useStore(controller.store, (s) => s.preview);
  const open = useStore(controller.store, (s) => s.open);
  const enabled = canImport(liveValues(panel), panel.apiKey);
  const start = () => void controller.startImport();

  return (
    <Card title={t('guide:import.title')} description={t('guide:import.description')} className="import-card">
      <div className="test-row">
        <Button variant="primary" disabled={!enabled} loading={preview.loading} onClick={start}>
          {t('guide:import.button')}
        </Button>
        {!enabled && <span className="field-hint">{t('guide:import.needsValues')}</span>}
      </div>
      <p className="field-hint">{t('guide:import.editNote')}</p>
      {panel.importSent && <Callout variant="success">{t('guide:import.sent')}</Callout>}
      <ErrorBox error={preview.error} onRetry={start} />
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
