// The fix-action bar's controller: it owns the calls, the open dialog, the applying flag and the
// outcome, and drops answers that arrive after the bar is gone. The bar itself only renders.
import { useEffect, useRef, useState } from 'react';
import { call } from '../lib/commands';
import { normaliseError, type NormalisedError } from '../lib/errors';
import type { CaFilePlan, EnvCleanupPlan, PathRepairPlan, RemediationOutcome } from '../lib/remediation';
import type { InstallTarget, StepId } from '../lib/steps';
import type { FixAction } from '../lib/types';
import { installRequestStore } from '../stores/installRequests';
import { wizardStore } from '../stores/wizard';

export type OpenDialog =
  | { readonly kind: 'path'; readonly dir: string }
  | { readonly kind: 'env'; readonly names: readonly string[] }
  | { readonly kind: 'ca' };

export interface FixActionsOptions {
  readonly onRerun?: () => void;
  readonly onInstall?: (target: InstallTarget) => void;
}

export function useFixActions({ onRerun, onInstall }: FixActionsOptions) {
  const [openPanels, setOpenPanels] = useState<readonly number[]>([]);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [applying, setApplying] = useState(false);
  const [outcome, setOutcome] = useState<RemediationOutcome | null>(null);
  const [error, setError] = useState<NormalisedError | null>(null);

  // Answers that come back after the bar was unmounted change nothing.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const whileMounted = (update: () => void) => {
    if (mounted.current) update();
  };

  const openDialog = (next: OpenDialog) => {
    setError(null);
    setOutcome(null);
    setDialog(next);
  };

  const openOutside = (open: () => Promise<null>) => {
    setError(null);
    open().catch((failure) => whileMounted(() => setError(normaliseError(failure))));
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
      whileMounted(() => {
        setDialog(null);
        setOutcome(answer);
      });
      onRerun?.();
    } catch (failure) {
      whileMounted(() => failDialog(normaliseError(failure)));
    } finally {
      whileMounted(() => setApplying(false));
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
        if (onInstall) return onInstall(action.tool as InstallTarget);
        // The install page shows a card for what is asked for (even one skipped before), whatever the snapshot says.
        installRequestStore.unskip(action.tool as InstallTarget);
        installRequestStore.request(action.tool as InstallTarget);
        return wizardStore.goTo('install');
      case 'instructions':
        return setOpenPanels((open) => (open.includes(index) ? open.filter((i) => i !== index) : [...open, index]));
      case 'repair_path':
        return openDialog({ kind: 'path', dir: action.dir });
      case 'clean_env_vars':
        return openDialog({ kind: 'env', names: action.names });
      case 'set_ca_file':
        return openDialog({ kind: 'ca' });
      case 'rerun':
        return onRerun?.();
    }
  };

  const cancelDialog = () => {
    // The machine may already be changing; the answer of a running apply must still be shown.
    if (!applying) setDialog(null);
  };

  const applyPathRepair = (dir: string, plan: PathRepairPlan) =>
    void apply(async () => ({ kind: 'path', dir, result: await call('apply_path_repair', { plan }) }));

  const applyEnvCleanup = (plan: EnvCleanupPlan) =>
    void apply(async () => ({ kind: 'env', result: await call('apply_env_cleanup', { plan }) }));

  const applyCaFile = (plan: CaFilePlan) =>
    void apply(async () => ({
      kind: 'ca',
      file: plan.file,
      variables: plan.variables,
      result: await call('apply_ca_file', { plan }),
    }));

  return {
    openPanels,
    dialog,
    applying,
    outcome,
    error,
    press,
    failDialog,
    cancelDialog,
    applyPathRepair,
    applyEnvCleanup,
    applyCaFile,
  };
}
