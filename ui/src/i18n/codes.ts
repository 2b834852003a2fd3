// Backend results carry message codes with parameters, never prose. These helpers turn each
// kind of code into the catalogue text that the pages show.
import { exists, i18n, t } from './instance';
import type { CheckStatus } from '../lib/checks';
import type { NormalisedError } from '../lib/errors';
import type { FixAction } from '../lib/types';

/** The fix actions, check statuses and errors are wire records (lib/); the catalogue only names them. */
export type { CheckStatus, FixAction, NormalisedError };

export type Params = Readonly<Record<string, unknown>>;

/** Text of the first key that exists, else the given fallback text (used as it is). */
function textOr(key: string, fallback: string, values?: Params): string {
  return exists(key) ? t(key, values) : fallback;
}

// ---- lists ------------------------------------------------------------------------------

/** The backend joins names with ", "; none of the names it lists can contain that. */
const BACKEND_LIST_SEPARATOR = ', ';

/** Items of a list, joined the way the current language writes a list ("、" in Chinese). */
export function listText(items: readonly string[] | string): string {
  const list = typeof items === 'string' ? items.split(BACKEND_LIST_SEPARATOR) : items;
  return list.join(i18n.getLanguage().startsWith('zh') ? '、' : BACKEND_LIST_SEPARATOR);
}

/**
 * A text the backend wrote (always English) inside a sentence of the page: in Chinese it is set
 * apart as a quoted detail instead of running on as part of the sentence.
 */
export function backendDetail(text: string): string {
  return i18n.getLanguage().startsWith('zh') ? t('ui.quoted', { message: text }) : text;
}

/** Parameters with the backend's `names` list re-joined for the current language. */
function withListedNames(params: Params | null | undefined): Record<string, unknown> {
  const values: Record<string, unknown> = { ...params };
  if (typeof values.names === 'string') values.names = listText(values.names);
  return values;
}

// ---- names and labels -------------------------------------------------------------------

export const stepLabel = (step: string): string => t(`steps.${step}`);

export const statusLabel = (status: string): string => t(`status.${status}`);

/** Name of a tool or install target, such as "Codex CLI"; the id itself when unknown. */
export const toolName = (toolId: string): string => textOr(`tools.${toolId}`, toolId);

export const checkTitle = (checkId: string): string => t(`checks:${checkId}.title`);

export const envVarSourceLabel = (kind: string): string => textOr(`checks:envVars.source.${kind}`, kind);

export const envCleanupActionLabel = (action: string): string => t(`remediate.env.action.${action}`);

export const protocolLabel = (protocol: string): string => t(`guide:values.protocolValue.${protocol}`);

export const keyIssueText = (issue: string): string => t(`guide:key.issue.${issue}`);

export const urlRuleText = (rule: string): string => t(`guide:url.rule.${rule}`);

export const urlWarningText = (warning: string): string => t(`guide:url.warning.${warning}`);

export const errorClassLabel = (errorClass: string): string => t(`verify:errorClass.${errorClass}`);

/** The Fast UI status names a complete key, such as `guide:fastui.blocked.not_windows`. */
export const fastUiBlockedText = (blockedCode: string): string => t(blockedCode);

export const installStateLabel = (label: string): string => t(`install:state.${label}`);

/** What an install plan does; `toolName` is the name shown on the task card. */
export const installPlanText = (explanationCode: string, toolName: string): string =>
  t([`install:plan.${explanationCode}`, 'install:plan.generic'], { tool: toolName });

export const mirrorName = (mirrorId: string): string => textOr(`install:mirror.${mirrorId}`, mirrorId);

export const releaseSourceName = (source: string): string => textOr(`install:release.source.${source}`, source);

export const docSourceLabel = (source: string): string => t(`help:source.${source}`);

// ---- environment checks -----------------------------------------------------------------

export interface CheckResultLike {
  readonly id: string;
  readonly code: string;
  readonly params?: Params | null;
}

/** The tool checks report no `tool` parameter in some outcomes; their check id names the tool. */
const TOOL_OF_CHECK: Readonly<Record<string, string>> = { codex: 'codex', claude_code: 'claude-code' };

/** The message of a check result, with the `tool` parameter shown as the tool's name. */
export function checkResultMessage(result: CheckResultLike): string {
  const values = withListedNames(result.params);
  const toolParam = values.tool;
  const toolId = typeof toolParam === 'string' ? toolParam : TOOL_OF_CHECK[result.id];
  if (toolId !== undefined) values.tool = toolName(toolId);
  const key = `checks:${result.code}`;
  return exists(key) ? t(key, values) : t('checks:screen.unknownCode', { code: result.code });
}

/**
 * What a result adds below its message: for environment-variable conflicts, the names that this
 * program only inherited, which no clean-up can reach.
 */
export function checkResultNote(result: CheckResultLike): string | null {
  const processOnly = result.params?.processOnly;
  if (result.code !== 'env_vars.conflicts' || typeof processOnly !== 'string' || processOnly === '') return null;
  return t('checks:env_vars.processOnly', { names: listText(processOnly) });
}

export interface CheckSummary {
  readonly total: number;
  readonly done: number;
  readonly pass: number;
  readonly warn: number;
  /** Failed rows the install page takes care of. */
  readonly todo: number;
  /** Failed rows nothing on the next pages fixes. */
  readonly fail: number;
  readonly skipped: number;
  readonly overall: CheckStatus | 'todo';
}

export function checkSummaryText(summary: CheckSummary, running: boolean): string {
  const { overall, ...counts } = summary;
  return t(running ? 'checks:summary.running' : `checks:summary.${overall}`, counts);
}

// ---- fix actions ------------------------------------------------------------------------


export function fixActionLabel(action: FixAction): string {
  switch (action.kind) {
    case 'open_url':
      return t('fixes.open_url', { label: textOr(`fixes.labels.${action.labelCode}`, action.labelCode) });
    case 'go_to_step':
      return t('fixes.go_to_step', { step: stepLabel(action.step) });
    case 'install':
      return t('fixes.install', { tool: toolName(action.tool) });
    case 'open_system_uri':
      return t(`fixes.open_system_uri.${action.uri}`);
    default:
      return t(`fixes.${action.kind}`);
  }
}

/** Tooltip of a fix button, when it has one. */
export function fixActionTooltip(action: FixAction): string | undefined {
  switch (action.kind) {
    case 'open_url':
      return action.url;
    case 'repair_path':
      return action.dir;
    case 'clean_env_vars':
      return listText(action.names);
    case 'open_system_uri':
      return t(`fixes.open_system_uri_hint.${action.uri}`);
    case 'set_ca_file':
      return t('fixes.set_ca_file_hint');
    default:
      return undefined;
  }
}

/** An `instructions` action names a complete key, such as `checks:node.instructions.not_on_path`. */
export const instructionsText = (action: { readonly code: string; readonly params?: Params }): string =>
  t(action.code, withListedNames(action.params));

// ---- errors -----------------------------------------------------------------------------

/** Text of a failed command, chosen by the error's code and parameters. */
export function errorText(error: NormalisedError): string {
  const fallback = t('errors.generic', { message: backendDetail(error.message) });
  if (error.code === 'other' && error.message !== '') return fallback;

  const values = errorValues(error);
  const byCode = textOr(`errors.${error.code}`, fallback, values);
  // Some errors carry a more precise message key of their own as the reason.
  const reason = error.params.reason;
  if (typeof reason === 'string' && reason.includes(':')) return textOr(reason, byCode, values);
  return byCode;
}

function errorValues(error: NormalisedError): Record<string, unknown> {
  const values: Record<string, unknown> = { ...error.params, message: error.message };
  // A process killed by a signal ends without an exit code; show a dash, not a raw placeholder.
  if (error.code === 'command_failed' && (values.code === undefined || values.code === null)) values.code = '—';
  return values;
}

// ---- diagnoses --------------------------------------------------------------------------

export const severityLabel = (severity: string): string => t(`diagnose:severity.${severity}`);

/** A diagnosis names its tool by id ("claude-code"); its sentences say the tool's name. */
function diagnosisValues(params: Params | undefined): Record<string, unknown> {
  const values = withListedNames(params);
  if (typeof values.tool === 'string') values.tool = toolName(values.tool);
  return values;
}

export const diagnosisTitle = (code: string, params?: Params): string =>
  t(`diagnose:${code}.title`, diagnosisValues(params));

export const diagnosisExplanation = (code: string, params?: Params): string =>
  t(`diagnose:${code}.explanation`, diagnosisValues(params));

/** A checklist item reads the rule's own wording when it has one, else the shared one. */
export const diagnosisChecklistItem = (code: string, item: string, params?: Params): string =>
  t([`diagnose:${code}.steps.${item}`, `diagnose:steps.${item}`], diagnosisValues(params));

export const diagnosisParamLabel = (name: string): string => textOr(`diagnose:params.${name}`, name);

// ---- configuration guide ----------------------------------------------------------------

const PROTOCOLS = new Set(['responses', 'chat_completions', 'anthropic_messages']);
const GUIDE_TOOLS = new Set(['codex', 'claude-code']);

export interface GuideStepContext {
  /** The guide's tool id. */
  readonly tool: string;
  /** The guide preset's protocol and model hint. */
  readonly protocol: string;
  readonly modelHint: string;
  /** The step's own parameters. */
  readonly params?: Params;
  /** The live values of the configure page, when the panel has them. */
  readonly live?: {
    readonly providerName: string;
    readonly baseUrl: string;
    readonly model: string;
  };
}

/** The values a guide step's title and body are filled with. */
export function guideStepValues(context: GuideStepContext): Record<string, unknown> {
  const modelOrHint = (model: string): string => model.trim() || t('guide:values.modelHintEmpty');
  const values: Record<string, unknown> = {
    tool: toolName(context.tool),
    protocol: protocolLabel(context.protocol),
    model_hint: modelOrHint(context.modelHint),
  };
  for (const [name, value] of Object.entries(context.params ?? {})) {
    if (name === 'tool' && typeof value === 'string' && GUIDE_TOOLS.has(value)) values[name] = toolName(value);
    else if (name === 'protocol' && typeof value === 'string' && PROTOCOLS.has(value)) values[name] = protocolLabel(value);
    else values[name] = value;
  }
  const live = context.live;
  if (live) {
    if (live.providerName.trim()) values.provider_name = live.providerName.trim();
    if (live.baseUrl.trim()) values.base_url = live.baseUrl.trim();
    values.model_hint = modelOrHint(live.model);
  }
  return values;
}

export const guideStepTitle = (code: string, values?: Params): string => t(`guide:${code}.title`, values);

export const guideStepBody = (code: string, values?: Params): string => t(`guide:${code}.body`, values);
