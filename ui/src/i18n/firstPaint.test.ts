// The page's first script (generated at build time) against the interface's own language rules
// and catalogue: the first paint shows what the interface will show.
import { describe, expect, it } from 'vitest';
import { firstPaintScript, frameNames, readAppNames } from '../../scripts/first-paint.mjs';
import { resources } from './catalogue';
import { createTranslator } from './translator';
import { chooseStartupLanguage, LANGUAGE_STORAGE_KEY } from './language';

const names = readAppNames();

/** Runs the script with a stored value (or a storage that throws) and a web-view language. */
function firstPaint(stored: string | null | Error, browserLanguage: string) {
  const document = { title: 'Quillmarsh Vidodivazu', documentElement: { lang: 'zh-CN' } };
  const reads: string[] = [];
  const localStorage = {
    getItem: (key: string) => {
      reads.push(key);
      if (stored instanceof Error) throw stored;
      return stored;
    },
    setItem: () => {
      throw new Error('the first paint must not store anything');
    },
  };
  new Function('window', 'document', 'navigator', firstPaintScript(names))({ localStorage }, document, { language: browserLanguage });
  return { lang: document.documentElement.lang, title: document.title, reads };
}

describe('first paint', () => {
  it('takes the product names from the catalogue', () => {
    const appName = (lang: 'zh-CN' | 'en') => createTranslator(resources, lang).t('app.name');
    expect(names).toEqual({ 'zh-CN': appName('zh-CN'), en: appName('en') });
    expect(frameNames(names)).toBe(
      '<span class="app-name boot-name" lang="zh-CN">Quillmarsh 接入引导工具</span>' +
        '<span class="app-name boot-name" lang="en">Quillmarsh Vidodivazu</span>',
    );
  });

  it.each<[string | null | Error, string]>([
    ['en', 'zh-CN'],
    ['zh-CN', 'en-US'],
    ['zh-TW', 'en'],
    [null, 'en-GB'],
    [null, 'de-DE'],
    ['fr', 'zh-Hans'],
    [new Error('storage disabled'), 'en-US'],
  ])('stored %s, web view %s: the language the interface starts in', (stored, browserLanguage) => {
    const painted = firstPaint(stored, browserLanguage);
    const expected = chooseStartupLanguage({ stored: stored instanceof Error ? null : stored, browserLanguage });
    expect(painted.lang).toBe(expected);
    expect(painted.title).toBe(names[expected]);
    expect(painted.reads).toEqual([LANGUAGE_STORAGE_KEY]);
  });
});
