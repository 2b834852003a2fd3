import { useState, type ReactNode } from 'react';
import { fixActionLabel, fixActionTooltip, instructionsText, useLanguage, useT } from '../i18n';
import type { FixAction } from '../lib/types';
import { normaliseError, type NormalisedError } from '../lib/errors';
import type { EnvCleanupPlan, PathRepairPlan, RemediationOutcome } from '../lib/remediation';
import type { InstallTarget, StepId } from '../lib/steps';
import { call } from '../lib/commands';
import { wizardStore } from '../stores/wizard';
import { Button, type ButtonProps } from './Button';
import { Callout } from './Callout';
import { EnvCleanupDialog } from './EnvCleanupDialog';
import { ErrorBox } from './ErrorBox';
import { GlobeIcon, StoreIcon } from './icons';
import { PathRepairDialog } from './PathRepairDialog';
import { RemediationOutcomeCallout } from './RemediationOutcomeCallout';

export interface FixActionBarProps {
  readonly fixes: readonly FixAction[];
  /** Re-checks what the fixes are about; without it "Re-check" buttons are not shown. */
  readonly onRerun?: () => void;
  /** Takes the user to the install step for a target; without it the bar only goes there. */
  readonly onInstall?: (target: InstallTarget) => void;
  readonly size?: ButtonProps['size'];
}

type OpenDialog = { readonly kind: 'path'; readonly dir: string } | { readonly kind: 'env'; readonly names: readonly string[] };

/** The buttons for a result's suggested fixes, with the two repair dialogs and their outcome. */
export function FixActionBar({ fixes, onRerun, onInstall, size = 'sm' }: FixActionBarProps) {
  useLanguage(); // the instruction panels are translated here
  const [openPanels, setOpenPanels] = useState<readonly number[]>([]);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [applying, setApplying] = useState(false);
  const [outcome, setOutcome] = useState<RemediationOutcome | null>(null);
  const [error, setError] = useState<NormalisedError | null>(null);

  const shown = fixes.map((action, index) => ({ action, index })).filter(({ action }) => action.kind !== 'rerun' || onRerun);
  if (shown.length === 0 && !outcome && !error && !dialog) return null;

  const openDialog = (next: OpenDialog) => {
    setError(null);
    setOutcome(null);
    setDialog(next);
  };

  const openOutside = (open: () => Promise<null>) => {
    setError(null);
    open().catch((failure) => setError(normaliseError(failure)));
  };

  const failDialog = (failure: NormalisedError) => {
    setDialog(null);
    setError(failure);
  };

  /** The apply call lives here, not in the dialog, so that its outcome lands even if the dialog is gone. */
  const apply = async (run: () => Promise<RemediationOutcome>) => {
    setApplying(true);
    try {
      const answer = await run();
      setDialog(null);
      setOutcome(answer);
      onRerun?.();
    } catch (failure) {
      failDialog(normaliseError(failure));
    } finally {
      setApplying(false);
    }
  };

  const press = (action: FixAction, index: number) => {
    switch (action.kind) {
      case 'open_url':
        return openOutside(() => call('open_external', { url: action.url }));
      case 'open_system_uri':
        return openOutside(() => call('open_system_uri', { uri: action.uri }));
      case 'go_to_step':
        return wizardStore.goTo(action.step as StepId);
      case 'install':
        return onInstall ? onInstall(action.tool as InstallTarget) : wizardStore.goTo('install');
      case 'instructions':
        return setOpenPanels((open) => (open.includes(index) ? open.filter((i) => i !== index) : [...open, index]));
      case 'repair_path':
        return openDialog({ kind: 'path', dir: action.dir });
      case 'clean_env_vars':
        return openDialog({ kind: 'env', names: action.names });
      case 'rerun':
        return onRerun?.();
    }
  };

  const cancelDialog = () => {
    // The machine may already be changing; the answer of a running apply must still be shown.
    if (!applying) setDialog(null);
  };

  return (
    <div className="fix-bar">
      {shown.length > 0 && (
        <div className="fix-bar-buttons">
          {shown.map(({ action, index }) => (
            <FixButton
              key={index}
              action={action}
              size={size}
              open={openPanels.includes(index)}
              onPress={() => press(action, index)}
            />
          ))}
        </div>
      )}
      {shown.map(({ action, index }) =>
        action.kind === 'instructions' && openPanels.includes(index) ? (
          <Callout key={index} variant="info" className="instructions">
            <div className="pre-line">{instructionsText(action)}</div>
          </Callout>
        ) : null,
      )}
      {outcome && <RemediationOutcomeCallout outcome={outcome} />}
      <ErrorBox error={error} />
      {dialog?.kind === 'path' && (
        <PathRepairDialog
          dir={dialog.dir}
          applying={applying}
          onPlanFailed={failDialog}
          onCancel={cancelDialog}
          onConfirm={(plan: PathRepairPlan) =>
            void apply(async () => ({
              kind: 'path',
              dir: dialog.dir,
              result: await call('apply_path_repair', { plan }),
            }))
          }
        />
      )}
      {dialog?.kind === 'env' && (
        <EnvCleanupDialog
          names={dialog.names}
          applying={applying}
          onPlanFailed={failDialog}
          onCancel={cancelDialog}
          onConfirm={(plan: EnvCleanupPlan) =>
            void apply(async () => ({ kind: 'env', result: await call('apply_env_cleanup', { plan }) }))
          }
        />
      )}
    </div>
  );
}

const PRIMARY_KINDS = new Set<FixAction['kind']>(['install', 'repair_path', 'clean_env_vars']);

const SYSTEM_URI_ICONS: Readonly<Record<string, ReactNode>> = {
  ms_store_codex_app: <StoreIcon size={14} />,
  windows_region_settings: <GlobeIcon size={14} />,
};

function FixButton(props: {
  readonly action: FixAction;
  readonly size: ButtonProps['size'];
  readonly open: boolean;
  readonly onPress: () => void;
}) {
  const t = useT();
  const { action } = props;
  const label = action.kind === 'instructions' && props.open ? t('ui.hideInstructions') : fixActionLabel(action);
  return (
    <Button
      size={props.size}
      variant={PRIMARY_KINDS.has(action.kind) ? 'primary' : 'secondary'}
      title={fixActionTooltip(action)}
      icon={action.kind === 'open_system_uri' ? SYSTEM_URI_ICONS[action.uri] : undefined}
      aria-expanded={action.kind === 'instructions' ? props.open : undefined}
      data-fix-kind={action.kind}
      onClick={props.onPress}
    >
      {label}
    </Button>
  );
}
