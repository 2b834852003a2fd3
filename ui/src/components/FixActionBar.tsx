import type { ReactNode } from 'react';
import { fixActionLabel, fixActionTooltip, instructionsText, useLanguage, useT } from '../i18n';
import type { CaFilePlan, EnvCleanupPlan, PathRepairPlan } from '../lib/remediation';
import type { InstallTarget } from '../lib/steps';
import type { FixAction } from '../lib/types';
import { Button, type ButtonProps } from './Button';
import { CaFileDialog } from './CaFileDialog';
import { Callout } from './Callout';
import { EnvCleanupDialog } from './EnvCleanupDialog';
import { ErrorBox } from './ErrorBox';
import { GlobeIcon, StoreIcon } from './icons';
import { PathRepairDialog } from './PathRepairDialog';
import { RemediationOutcomeCallout } from './RemediationOutcomeCallout';
import { useFixActions } from './useFixActions';

export interface FixActionBarProps {
  readonly fixes: readonly FixAction[];
  /** Re-checks what the fixes are about; without it "Re-check" buttons are not shown. */
  readonly onRerun?: () => void;
  /** Takes the user to the install step for a target; without it the bar only goes there. */
  readonly onInstall?: (target: InstallTarget) => void;
  readonly size?: ButtonProps['size'];
}

/** The buttons for a result's suggested fixes, with the repair dialogs and their outcome. */
export function FixActionBar({ fixes, onRerun, onInstall, size = 'sm' }: FixActionBarProps) {
  useLanguage(); // the instruction panels are translated here
  const bar = useFixActions({ onRerun, onInstall });
  const { openPanels, dialog, applying, outcome, error } = bar;

  const shown = fixes.map((action, index) => ({ action, index })).filter(({ action }) => action.kind !== 'rerun' || onRerun);
  if (shown.length === 0 && !outcome && !error && !dialog) return null;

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
              onPress={() => bar.press(action, index)}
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
          onPlanFailed={bar.failDialog}
          onCancel={bar.cancelDialog}
          onConfirm={(plan: PathRepairPlan) => bar.applyPathRepair(dialog.dir, plan)}
        />
      )}
      {dialog?.kind === 'env' && (
        <EnvCleanupDialog
          names={dialog.names}
          applying={applying}
          onPlanFailed={bar.failDialog}
          onCancel={bar.cancelDialog}
          onConfirm={(plan: EnvCleanupPlan) => bar.applyEnvCleanup(plan)}
        />
      )}
      {dialog?.kind === 'ca' && (
        <CaFileDialog applying={applying} onCancel={bar.cancelDialog} onConfirm={(plan: CaFilePlan) => bar.applyCaFile(plan)} />
      )}
    </div>
  );
}

const PRIMARY_KINDS = new Set<FixAction['kind']>(['install', 'repair_path', 'clean_env_vars', 'set_ca_file']);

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
