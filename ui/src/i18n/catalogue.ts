// The bundled message catalogue: one JSON file per language and namespace.
import enChecks from './locales/en/checks.json';
import enCommon from './locales/en/common.json';
import enDiagnose from './locales/en/diagnose.json';
import enGuide from './locales/en/guide.json';
import enHelp from './locales/en/help.json';
import enInstall from './locales/en/install.json';
import enVerify from './locales/en/verify.json';
import zhChecks from './locales/zh-CN/checks.json';
import zhCommon from './locales/zh-CN/common.json';
import zhDiagnose from './locales/zh-CN/diagnose.json';
import zhGuide from './locales/zh-CN/guide.json';
import zhHelp from './locales/zh-CN/help.json';
import zhInstall from './locales/zh-CN/install.json';
import zhVerify from './locales/zh-CN/verify.json';

export const LANGUAGES = ['zh-CN', 'en'] as const;
export type Language = (typeof LANGUAGES)[number];

/** The first language of the interface, and the one used for any text missing in another. */
export const FALLBACK_LANGUAGE: Language = 'zh-CN';

export const NAMESPACES = ['common', 'checks', 'install', 'guide', 'verify', 'diagnose', 'help'] as const;
export type Namespace = (typeof NAMESPACES)[number];

/** Keys without a `namespace:` prefix are looked up here. */
export const DEFAULT_NAMESPACE: Namespace = 'common';

/** A tree of groups whose leaves are texts; a key is the dotted path to a leaf. */
export interface MessageTree {
  readonly [segment: string]: string | MessageTree;
}

/** Texts per language and namespace; a test catalogue may leave parts out. */
export type Resources = {
  readonly [L in Language]?: { readonly [ns: string]: MessageTree | undefined };
};

export const resources: Resources = {
  'zh-CN': {
    common: zhCommon,
    checks: zhChecks,
    install: zhInstall,
    guide: zhGuide,
    verify: zhVerify,
    diagnose: zhDiagnose,
    help: zhHelp,
  },
  en: {
    common: enCommon,
    checks: enChecks,
    install: enInstall,
    guide: enGuide,
    verify: enVerify,
    diagnose: enDiagnose,
    help: enHelp,
  },
};
