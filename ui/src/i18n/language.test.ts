import { describe, expect, it } from 'vitest';
import { resources } from './catalogue';
import {
  applyLanguage,
  chooseStartupLanguage,
  detectStartupLanguage,
  LANGUAGE_STORAGE_KEY,
  languageButtonLabel,
  normaliseLanguageTag,
  toggledLanguage,
  type LanguageEnvironment,
} from './language';
import { createTranslator } from './translator';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

describe('normaliseLanguageTag', () => {
  it.each([
    ['zh-CN', 'zh-CN'],
    ['zh-TW', 'zh-CN'],
    ['ZH', 'zh-CN'],
    ['en-US', 'en'],
    ['EN-gb', 'en'],
    ['en', 'en'],
    ['fr', null],
    ['', null],
    [null, null],
    [undefined, null],
    [42, null],
  ])('%s → %s', (tag, expected) => {
    expect(normaliseLanguageTag(tag)).toBe(expected);
  });
});

describe('chooseStartupLanguage', () => {
  it.each([
    ['a stored en-US is used as en', { stored: 'en-US', localeHint: 'zh-CN' }, 'en'],
    ['an unusable stored choice gives way to the hint', { stored: 'fr', localeHint: 'en' }, 'en'],
    ['the web view language comes after the hint', { localeHint: '', browserLanguage: 'zh-TW' }, 'zh-CN'],
    ['the web view language is used when nothing else is', { browserLanguage: 'en-AU' }, 'en'],
    ['Simplified Chinese when nothing is usable', { stored: 'de', localeHint: 'ja', browserLanguage: 'fr-FR' }, 'zh-CN'],
    ['Simplified Chinese with nothing at all', {}, 'zh-CN'],
  ])('%s', (_case, sources, expected) => {
    expect(chooseStartupLanguage(sources)).toBe(expected);
  });
});

describe('detect and apply', () => {
  it('reads the stored choice before the backend hint', () => {
    const env: LanguageEnvironment = {
      storage: memoryStorage({ [LANGUAGE_STORAGE_KEY]: 'en' }),
      browserLanguage: 'zh-CN',
    };
    expect(detectStartupLanguage('zh-CN', env)).toBe('en');
    expect(detectStartupLanguage('en', { storage: memoryStorage(), browserLanguage: 'fr' })).toBe('en');
  });

  it('still detects when storage cannot be read', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => undefined,
    };
    expect(detectStartupLanguage(null, { storage: broken, browserLanguage: 'en-US' })).toBe('en');
  });

  it('stores the choice, switches the catalogue and sets the document language', () => {
    const storage = memoryStorage();
    const root = { lang: 'zh-CN' };
    const translator = createTranslator(resources);

    const document = { title: 'Quillmarsh 接入引导工具' };

    applyLanguage('en', { storage, root, document }, translator);

    expect(storage.data.get(LANGUAGE_STORAGE_KEY)).toBe('en');
    expect(root.lang).toBe('en');
    // The window's title follows the language too.
    expect(document.title).toBe('Quillmarsh Vidodivazu');
    expect(translator.t('steps.done')).toBe('Done');
  });

  it('switches even when storage refuses to write', () => {
    const storage = {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    };
    const translator = createTranslator(resources, 'en');
    applyLanguage('zh-CN', { storage, root: null }, translator);
    expect(translator.t('steps.done')).toBe('完成');
  });
});

describe('language button', () => {
  it.each([
    ['zh-CN', 'en', '中文'],
    ['en', 'zh-CN', 'EN'],
  ])('in %s switches to %s and reads %s', (current, next, label) => {
    expect(toggledLanguage(current)).toBe(next);
    expect(languageButtonLabel(current)).toBe(label);
  });
});
