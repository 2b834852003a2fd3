// One selected tool's panel: the guide's values, the key, the import, Codex's cards and the steps.
import { useVisitController } from '../../lib/useVisitController';
import { toolName, useT } from '../../i18n';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { ErrorBox } from '../../components/ErrorBox';
import { Spinner } from '../../components/Spinner';
import { useStore } from '../../lib/store';
import { call } from '../../lib/commands';
import { sessionKeyStore } from '../../stores/sessionKey';
import { createPanelController, type PanelController } from './controller';
import { FastUiCard } from './FastUiCard';
import { ImportCard } from './ImportCard';
import { StepsCard } from './StepsCard';
import { TemplateCard } from './TemplateCard';
import type { AccountPath, GuideToolId } from '../../lib/guide';
import { ValuesCard } from './ValuesCard';

const PATHS: readonly AccountPath[] = ['chatgpt_login', 'api_key'];

function usePanelController(tool: GuideToolId): PanelController {
  // One controller per visit of the panel: its values go with it; the key is the session's.
  return useVisitController(() => createPanelController(tool, { invoke: call, sessionKey: sessionKeyStore }));
}

function AccountPathCard({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const path = useStore(controller.store, (s) => s.panel.path);
  return (
    <Card title={t('guide:branch.title')} description={t('guide:branch.description')}>
      <div className="radio-cards" role="radiogroup" aria-label={t('guide:branch.title')}>
        {PATHS.map((option) => (
          <label key={option} className={['radio-card', path === option ? 'selected' : ''].join(' ')}>
            <input type="radio" name="account-path" value={option} checked={path === option} onChange={() => controller.setPath(option)} />
            <span className="radio-card-label">{t(`guide:branch.${option}.label`)}</span>
            <span className="field-hint">{t(`guide:branch.${option}.description`)}</span>
          </label>
        ))}
      </div>
    </Card>
  );
}

export function ToolPanel({ tool }: { readonly tool: GuideToolId }) {
  const t = useT();
  const controller = usePanelController(tool);
  const guide = useStore(controller.store, (s) => s.guide);
  const path = useStore(controller.store, (s) => s.panel.path);

  if (guide.error) return <ErrorBox error={guide.error} onRetry={() => void controller.loadGuide()} />;
  if (!guide.data) {
    return (
      <p className="with-icon panel-loading">
        <Spinner size={14} />
        {t('guide:loading', { tool: toolName(tool) })}
      </p>
    );
  }
  const codex = guide.data.tool === 'codex';
  return (
    <div className="tool-panel" data-tool={tool}>
      {codex && <Callout variant="info">{t('guide:codexClientNote')}</Callout>}
      {codex && <AccountPathCard controller={controller} />}
      <ValuesCard controller={controller} guide={guide.data} />
      {path !== 'chatgpt_login' && <ImportCard controller={controller} />}
      {codex && <TemplateCard controller={controller} />}
      <StepsCard controller={controller} guide={guide.data} />
      {codex && path === 'api_key' && <FastUiCard />}
    </div>
  );
}
