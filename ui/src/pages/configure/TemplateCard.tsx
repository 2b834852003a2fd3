// Codex's config.toml: the generated template, its editor, copy with the key filled in, and
// writing or restoring the file after a confirmation.
import { useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorBox } from '../../components/ErrorBox';
import { HelpLink } from '../../components/HelpLink';
import { KeyValueList } from '../../components/KeyValueList';
import { CheckIcon, CopyIcon } from '../../components/icons';
import { useCopy } from '../../lib/clipboard';
import { useStore } from '../../lib/store';
import type { PanelController } from './controller';
import { fillKey, maskKey } from './rules';
import type { AutoCompactScope, CodexConfigStatus } from '../../lib/codexConfig';

const SCOPES: readonly AutoCompactScope[] = ['body_after_prefix', 'total'];

function statusText(status: CodexConfigStatus, t: ReturnType<typeof useT>): string {
  const n = status.backups.length;
  if (!status.exists) return t('guide:config.apply.status.missing');
  if (status.matchesTemplate === true) return t('guide:config.apply.status.upToDate');
  if (status.matchesTemplate === false) return t('guide:config.apply.status.differs', { n });
  return t('guide:config.apply.status.exists', { n });
}

function ApplySection({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const panel = useStore(controller.store, (s) => s.panel);
  const status = useStore(controller.store, (s) => s.status);
  const apply = useStore(controller.store, (s) => s.apply);
  const restore = useStore(controller.store, (s) => s.restore);
  const known = status.data;
  const newestBackup = known?.backups[0] ?? '';

  return (
    <div className="apply-section">
      <div className="button-row">
        <Button variant="primary" disabled={panel.template.text === ''} onClick={controller.pressApply}>
          {t('guide:config.apply.button')}
        </Button>
        {known && known.backups.length > 0 && (
          <Button variant="secondary" onClick={controller.pressRestore}>
            {t('guide:config.apply.restore')}
          </Button>
        )}
        <HelpLink sectionId="one-click">{t('guide:config.apply.whatItDoes')}</HelpLink>
      </div>
      {known && (
        <p className="codex-file-status" data-exists={known.exists} data-matches={String(known.matchesTemplate)}>
          {t('guide:config.apply.status.label')} {statusText(known, t)}
        </p>
      )}
      {panel.needsKey && <Callout variant="warning">{t('guide:config.apply.needsKey')}</Callout>}
      {panel.applied && (
        <Callout variant="success" className="apply-outcome">
          {panel.applied.backupPath
            ? t('guide:config.apply.appliedWithBackup', { path: panel.applied.path, backup: panel.applied.backupPath })
            : t('guide:config.apply.applied', { path: panel.applied.path })}
        </Callout>
      )}
      {panel.restored && (
        <Callout variant="success" className="apply-outcome">
          {t('guide:config.apply.restored', { path: panel.restored.path })}
        </Callout>
      )}
      <ErrorBox error={status.error} onRetry={() => void controller.refreshStatus()} />

      <ConfirmDialog
        open={panel.applyDialog}
        title={t('guide:config.apply.confirmTitle')}
        description={t('guide:config.apply.confirmBody')}
        confirmLabel={t('guide:config.apply.confirmAction')}
        busy={apply.loading}
        onConfirm={() => void controller.confirmApply()}
        onCancel={controller.closeApply}
      >
        <KeyValueList
          items={[
            { label: t('guide:config.apply.targetPath'), value: known?.path ?? t('guide:config.apply.defaultPath'), mono: true },
            {
              label: t('guide:config.apply.existing'),
              value: known?.exists ? t('guide:config.apply.existingYes') : t('guide:config.apply.existingNo'),
            },
          ]}
        />
        <div className="field-label">{t('guide:config.apply.previewLabel')}</div>
        <pre className="details-block selectable mono config-preview" tabIndex={0}>
          {maskKey(panel.template.text, panel.apiKey)}
        </pre>
        <p className="field-hint">{t('guide:config.apply.ccSwitchNote')}</p>
        <HelpLink sectionId="one-click">{t('guide:config.apply.whatItDoes')}</HelpLink>
        <ErrorBox error={apply.error} />
      </ConfirmDialog>

      <ConfirmDialog
        open={panel.restoreDialog}
        destructive
        title={t('guide:config.apply.restoreTitle')}
        description={t('guide:config.apply.restoreBody', { backup: newestBackup })}
        confirmLabel={t('guide:config.apply.restoreAction')}
        busy={restore.loading}
        onConfirm={() => void controller.confirmRestore()}
        onCancel={controller.closeRestore}
      >
        <ErrorBox error={restore.error} />
      </ConfirmDialog>
    </div>
  );
}

export function TemplateCard({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const template = useStore(controller.store, (s) => s.panel.template);
  const apiKey = useStore(controller.store, (s) => s.panel.apiKey);
  const { state: copyState, copy } = useCopy();

  return (
    <Card title={t('guide:config.title')} description={t('guide:config.description')} className="template-card">
      <fieldset className="radio-group">
        <legend className="field-label">{t('guide:config.scopeLabel')}</legend>
        <p className="field-hint">{t('guide:config.scopeHint')}</p>
        {SCOPES.map((scope) => (
          <label key={scope} className="radio-option">
            <input
              type="radio"
              name="auto-compact-scope"
              value={scope}
              checked={template.scope === scope}
              onChange={() => controller.setScope(scope)}
            />
            <span className="mono">{t(`guide:config.scope.${scope}.label`)}</span>
            <span className="field-hint">{t(`guide:config.scope.${scope}.explanation`)}</span>
          </label>
        ))}
      </fieldset>

      <div className="editor-head">
        <label className="field-label" htmlFor="codex-config-editor">
          {t('guide:config.templateLabel')}
        </label>
        <div className="button-row">
          {template.edited && (
            <Button size="sm" variant="ghost" onClick={() => void controller.regenerateTemplate()}>
              {t('guide:config.regenerate')}
            </Button>
          )}
          <Button
            size="sm"
            variant="secondary"
            icon={copyState === 'copied' ? <CheckIcon /> : <CopyIcon />}
            disabled={template.text === ''}
            onClick={() => void copy(fillKey(template.text, apiKey))}
          >
            {copyState === 'copied' ? t('actions.copied') : t('actions.copy')}
          </Button>
        </div>
      </div>
      <textarea
        id="codex-config-editor"
        className="mono config-editor"
        rows={16}
        value={template.text}
        placeholder={t('guide:config.loading')}
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        onChange={(e) => controller.editTemplate(e.target.value)}
      />
      {copyState === 'failed' && (
        <div className="copy-field-failed" role="alert">
          {t('ui.copyFailed')}
        </div>
      )}
      <p className="field-hint">{apiKey !== '' ? t('guide:config.keySubstitution') : t('guide:config.keyMissing')}</p>
      {template.edited && <Callout variant="info">{t('guide:config.edited')}</Callout>}
      <ApplySection controller={controller} />
    </Card>
  );
}
