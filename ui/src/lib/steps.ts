/** Every step id the backend or a page may name. */
export const STEP_IDS = ['welcome', 'env_check', 'install', 'configure', 'verify', 'diagnose', 'done'] as const;
export type StepId = (typeof STEP_IDS)[number];

/** The places of the wizard, in rail order. `diagnose` is a panel of the verify page. */
export const RAIL_STEPS = ['welcome', 'env_check', 'install', 'configure', 'verify', 'done'] as const;
export type RailStep = (typeof RAIL_STEPS)[number];

export function isStepId(value: unknown): value is StepId {
  return typeof value === 'string' && (STEP_IDS as readonly string[]).includes(value);
}

export function foldStep(step: StepId): RailStep {
  return step === 'diagnose' ? 'verify' : step;
}

/** Position in the rail after folding. */
export function stepIndex(step: StepId): number {
  return RAIL_STEPS.indexOf(foldStep(step));
}

export const TOOL_IDS = ['codex', 'claude-code'] as const;
export type ToolId = (typeof TOOL_IDS)[number];

export type InstallTarget = ToolId | 'node' | 'cc-switch' | 'codex-app';
