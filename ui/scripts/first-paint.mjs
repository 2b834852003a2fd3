// The page's first paint in the user's language. A classic script in the page's head runs
// before any of the body is parsed, so the first frame already has the stored language on the
// document (lang, title) and shows the product name in it; the interface itself loads later, as
// a module. The names come from the catalogue at build time; the language rules are those of
// `src/i18n/language.ts` (stored choice, then the web view's language, else Simplified
// Chinese), and `src/i18n/firstPaint.test.ts` runs this script against them.
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

export const FIRST_PAINT_FILE = 'first-paint.js';
const STORAGE_KEY = 'quillmarsh-vidodivazu.lang';
const LANGUAGES = ['zh-CN', 'en'];
const LOCALES = fileURLToPath(new URL('../src/i18n/locales', import.meta.url));

/** `app.name` of each language's common catalogue. */
export function readAppNames(localesDir = LOCALES) {
  return Object.fromEntries(
    LANGUAGES.map((lang) => {
      const common = JSON.parse(fs.readFileSync(path.join(localesDir, lang, 'common.json'), 'utf8'));
      return [lang, common.app.name];
    }),
  );
}

/** The script's text: it only reads the stored choice, never writes it. */
export function firstPaintScript(names) {
  return `// Generated from the catalogue by scripts/first-paint.mjs.
(function () {
  var names = ${JSON.stringify(names)};
  function normalise(tag) {
    if (typeof tag !== 'string') return null;
    var lower = tag.toLowerCase();
    if (lower.indexOf('zh') === 0) return 'zh-CN';
    if (lower.indexOf('en') === 0) return 'en';
    return null;
  }
  var stored = null;
  try {
    stored = window.localStorage.getItem(${JSON.stringify(STORAGE_KEY)});
  } catch (e) {
    // No storage: the web view's language decides.
  }
  var lang = normalise(stored) || normalise(navigator.language) || 'zh-CN';
  document.documentElement.lang = lang;
  document.title = names[lang];
})();
`;
}

/** The product name in each language; the style sheet shows the one of the document's language. */
export function frameNames(names) {
  return LANGUAGES.map((lang) => `<span class="app-name boot-name" lang="${lang}">${escapeHtml(names[lang])}</span>`).join('');
}

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The Vite plugin: the script as a file of its own (the content policy allows no inline script). */
export function firstPaintLanguage(localesDir = LOCALES) {
  let serving = false;
  const names = () => readAppNames(localesDir);
  return {
    name: 'first-paint-language',
    configResolved(config) {
      serving = config.command === 'serve';
    },
    transformIndexHtml(html) {
      const current = names();
      return {
        html: html.replace('<!--frame-app-name-->', frameNames(current)),
        tags: [
          serving
            ? { tag: 'script', children: firstPaintScript(current), injectTo: 'head-prepend' }
            : { tag: 'script', attrs: { src: `./${FIRST_PAINT_FILE}` }, injectTo: 'head-prepend' },
        ],
      };
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: FIRST_PAINT_FILE, source: firstPaintScript(names()) });
    },
  };
}
