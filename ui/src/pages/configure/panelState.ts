// One tool panel's own values: what the user typed and chose, the template editor and the
// messages of the Codex file actions. Plain data and a reducer, so the rules are testable alone.
import type { AutoCompactScope, CodexConfigApplied } from '../../lib/codexConfig';
import type { AccountPath, CcSwitchImportPreview, ConfigGuide } from '../../lib/guide';

export type ValueField = 'providerName' | 'baseUrl' | 'model';

export interface TemplateState {
  readonly scope: AutoCompactScope;
  readonly text: string;
  readonly edited: boolean;
}

export interface PanelState {
  /** Codex only; null for Claude Code. */
  readonly path: AccountPath | null;
  readonly providerName: string;
  readonly baseUrl: string;
  readonly model: string;
  /** The session's key as this panel uses it; the session key store holds it between panels. */
  readonly apiKey: string;
  /** The model chip clicked last, for the "filled in" note. */
  readonly pickedModel: string | null;
  readonly importPreview: CcSwitchImportPreview | null;
  readonly importSent: boolean;
  readonly template: TemplateState;
  readonly needsKey: boolean;
  readonly applyDialog: boolean;
  readonly restoreDialog: boolean;
  readonly applied: CodexConfigApplied | null;
  readonly restored: CodexConfigApplied | null;
}

export const initialPanelState = (): PanelState => ({
  path: null,
  providerName: '',
  baseUrl: '',
  model: '',
  apiKey: '',
  pickedModel: null,
  importPreview: null,
  importSent: false,
  template: { scope: 'body_after_prefix', text: '', edited: false },
  needsKey: false,
  applyDialog: false,
  restoreDialog: false,
  applied: null,
  restored: null,
});

export type PanelEvent =
  | { readonly type: 'guide_loaded'; readonly guide: ConfigGuide }
  | { readonly type: 'path'; readonly path: AccountPath }
  | { readonly type: 'field'; readonly field: ValueField; readonly value: string }
  | { readonly type: 'key'; readonly value: string }
  | { readonly type: 'model_picked'; readonly model: string }
  | { readonly type: 'import_started' }
  | { readonly type: 'import_previewed'; readonly preview: CcSwitchImportPreview }
  | { readonly type: 'import_closed'; readonly sent: boolean }
  | { readonly type: 'scope'; readonly scope: AutoCompactScope }
  | { readonly type: 'template_generated'; readonly text: string }
  | { readonly type: 'template_edited'; readonly text: string }
  | { readonly type: 'template_regenerate' }
  | { readonly type: 'apply_pressed' }
  | { readonly type: 'apply_closed' }
  | { readonly type: 'applied'; readonly result: CodexConfigApplied }
  | { readonly type: 'restore_pressed' }
  | { readonly type: 'restore_closed' }
  | { readonly type: 'restored'; readonly result: CodexConfigApplied };

export function reducePanel(state: PanelState, event: PanelEvent): PanelState {
  switch (event.type) {
    case 'guide_loaded': {
      const { preset, tool } = event.guide;
      return {
        ...initialPanelState(),
        apiKey: state.apiKey,
        path: tool === 'codex' ? 'api_key' : null,
        providerName: preset.providerName,
        baseUrl: preset.baseUrl,
        model: preset.modelHint,
      };
    }
    case 'path':
      return { ...state, path: event.path };
    case 'field':
      return { ...state, [event.field]: event.value };
    case 'key':
      // The needs-key note goes once a usable key is there.
      return { ...state, apiKey: event.value, needsKey: state.needsKey && event.value.trim() === '' };
    case 'model_picked':
      return { ...state, model: event.model, pickedModel: event.model };
    case 'import_started':
      return { ...state, importSent: false, importPreview: null };
    case 'import_previewed':
      return { ...state, importPreview: event.preview };
    case 'import_closed':
      return { ...state, importPreview: null, importSent: event.sent };
    case 'scope':
      return { ...state, template: { ...state.template, scope: event.scope } };
    case 'template_generated':
      // An edit made while the template was being generated wins.
      return state.template.edited ? state : { ...state, template: { ...state.template, text: event.text } };
    case 'template_edited':
      return { ...state, template: { ...state.template, text: event.text, edited: true } };
    case 'template_regenerate':
      return { ...state, template: { ...state.template, edited: false } };
    case 'apply_pressed': {
      const cleared = { ...state, applied: null, restored: null };
      if (state.apiKey.trim() === '') return { ...cleared, needsKey: true };
      return { ...cleared, needsKey: false, applyDialog: true };
    }
    case 'apply_closed':
      return { ...state, applyDialog: false };
    case 'applied':
      return { ...state, applyDialog: false, restored: null, applied: event.result };
    case 'restore_pressed':
      return { ...state, applied: null, restored: null, restoreDialog: true };
    case 'restore_closed':
      return { ...state, restoreDialog: false };
    case 'restored':
      return { ...state, restoreDialog: false, applied: null, restored: event.result };
  }
}

export const liveValues = (state: PanelState) => ({
  providerName: state.providerName,
  baseUrl: state.baseUrl,
  model: state.model,
});
