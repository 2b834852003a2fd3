import { useId, useState } from 'react';
import { toolName, useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { CopyField } from '../../components/CopyField';
import { ErrorBox } from '../../components/ErrorBox';
import { KeyValueList } from '../../components/KeyValueList';
import { call, type Call } from '../../lib/commands';
import { hasDesktopChannel } from '../../lib/transport';
import type { ToolId } from '../../lib/steps';
import type { TerminalLaunchPlan } from '../../lib/types';
import { useCall } from '../../lib/useCall';

const NO_ASSIST = { autoComplete: 'off', autoCorrect: 'off', autoCapitalize: 'off', spellCheck: false } as const;

/**
 * "Open a terminal here": the user names a folder, sees the exact command line in a plan, and
 * only a confirmation starts it. The backend makes the plan again before it runs anything.
 */
export interface TerminalLauncherProps {
  readonly tool: ToolId;
  readonly command: string;
  readonly invoke?: Call;
  /** The desktop window has a folder dialog; in the browser the path is typed. */
  readonly canChooseFolder?: boolean;
}

export function TerminalLauncher({ tool, command, invoke = call, canChooseFolder = hasDesktopChannel(window) }: TerminalLauncherProps) {
  const t = useT();
  const [folder, setFolder] = useState('~');
  const [plan, setPlan] = useState<TerminalLaunchPlan | null>(null);
  const [opened, setOpened] = useState<string | null>(null);
  const planCall = useCall<TerminalLaunchPlan>();
  const startCall = useCall<null>();
  const fieldId = useId();
  const hintId = useId();
  const name = toolName(tool);

  const askForPlan = () => {
    setOpened(null);
    startCall.reset();
    void planCall.run(() => invoke('plan_terminal_launch', { tool, dir: folder }), { onSuccess: setPlan });
  };
  const chooseFolder = async () => {
    const chosen = await invoke('shell:choose_folder_dialog').catch(() => null);
    if (chosen) setFolder(chosen);
  };
  const start = (confirmed: TerminalLaunchPlan) =>
    void startCall.run(() => invoke('start_terminal_launch', { plan: confirmed }), {
      onSuccess: () => setOpened(confirmed.dir),
      onError: () => undefined,
    }).finally(() => setPlan(null));

  return (
    <div className="terminal-launcher" data-terminal-for={tool}>
      <h4 className="terminal-launcher-title">{t('done.terminal.title', { tool: name })}</h4>
      <label className="field-label" htmlFor={fieldId}>
        {t('done.terminal.folderLabel')}
      </label>
      <div className="inline-field">
        <input
          id={fieldId}
          className="text-input mono"
          name="terminal-folder"
          value={folder}
          aria-describedby={hintId}
          onChange={(e) => setFolder(e.target.value)}
          {...NO_ASSIST}
        />
        {canChooseFolder && (
          <Button variant="secondary" onClick={() => void chooseFolder()}>
            {t('done.terminal.choose')}
          </Button>
        )}
        <Button variant="secondary" loading={planCall.loading} disabled={folder.trim() === ''} onClick={askForPlan}>
          {t('done.terminal.plan')}
        </Button>
      </div>
      <p id={hintId} className="field-hint">
        {t('done.terminal.folderHint')}
      </p>
      <div role="status">
        {opened !== null && <span className="selectable" data-testid="terminal-opened">{t('done.terminal.opened', { dir: opened })}</span>}
      </div>
      <ErrorBox error={planCall.error} title={t('done.terminal.failed')} />
      <ErrorBox error={startCall.error} title={t('done.terminal.failed')} />
      <ConfirmDialog
        open={plan !== null}
        title={t('done.terminal.dialogTitle', { tool: name })}
        description={t('done.terminal.dialogBody')}
        confirmLabel={t('done.terminal.confirm')}
        busy={startCall.loading}
        onConfirm={() => plan && start(plan)}
        onCancel={() => setPlan(null)}
      >
        {plan && (
          <div className="stack">
            <KeyValueList items={[{ label: t('done.terminal.folder'), value: plan.dir, mono: true }]} />
            <CopyField label={t('done.terminal.command')} value={plan.displayCommand} />
            {!plan.startsTool && <Callout variant="info">{t('done.terminal.typeCommand', { command })}</Callout>}
          </div>
        )}
      </ConfirmDialog>
    </div>
  );
}
