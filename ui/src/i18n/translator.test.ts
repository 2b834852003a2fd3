import { describe, expect, it, vi } from 'vitest';
import { interpolate } from './interpolate';
import { createTranslator } from './translator';

const sample = {
  'zh-CN': {
    common: { hello: '你好，{{name}}', onlyChinese: '仅中文', group: { leaf: '叶' } },
    help: { title: '帮助' },
  },
  en: {
    common: { hello: 'Hello, {{name}}', group: { leaf: 'Leaf' } },
    help: { title: 'Help' },
  },
};

describe('translate', () => {
  const english = () => createTranslator(sample, 'en');

  it.each([
    ['a key of the current language', 'group.leaf', {}, 'Leaf'],
    ['a namespaced key', 'help:title', {}, 'Help'],
    ['the fallback language for a text missing in the current one', 'onlyChinese', {}, '仅中文'],
    ['the key itself when it exists nowhere', 'checks:nothing.here', {}, 'checks:nothing.here'],
    ['the key itself for a group rather than a text', 'group', {}, 'group'],
    ['the key itself for an unknown namespace', 'nope:title', {}, 'nope:title'],
    ['the default text when the key exists nowhere', 'missing', { defaultValue: 'Fallback {{n}}', n: 2 }, 'Fallback 2'],
    ['the text, not the default, when the key exists', 'help:title', { defaultValue: 'x' }, 'Help'],
  ])('gives %s', (_case, key, values, expected) => {
    expect(english().t(key, values)).toBe(expected);
  });

  it('tries a list of keys in order and falls back to the first key', () => {
    const { t } = english();
    expect(t(['missing', 'help:title', 'group.leaf'])).toBe('Help');
    expect(t(['first.missing', 'second.missing'])).toBe('first.missing');
  });

  it('lets a view choose its default namespace and still reach others by prefix', () => {
    const tHelp = english().makeT('help');
    expect(tHelp('title')).toBe('Help');
    expect(tHelp('common:hello', { name: 'Ada' })).toBe('Hello, Ada');
  });

  it('reports whether a key has a text', () => {
    const { exists } = english();
    expect(exists('help:title')).toBe(true);
    expect(exists('onlyChinese')).toBe(true);
    expect(exists('group')).toBe(false);
    expect(exists('title', 'help')).toBe(true);
  });

  it('notifies subscribers when the language changes, and only then', () => {
    const translator = createTranslator(sample);
    const listener = vi.fn();
    const unsubscribe = translator.subscribe(listener);

    translator.setLanguage('zh-CN');
    expect(listener).not.toHaveBeenCalled();

    translator.setLanguage('en');
    expect(listener).toHaveBeenCalledTimes(1);
    expect(translator.getLanguage()).toBe('en');
    expect(translator.t('hello', { name: 'Ada' })).toBe('Hello, Ada');

    unsubscribe();
    translator.setLanguage('zh-CN');
    expect(listener).toHaveBeenCalledTimes(1);
    expect(translator.t('hello', { name: 'Ada' })).toBe('你好，Ada');
  });
});

describe('interpolate', () => {
  it.each([
    ['a passed value', '{{a}}!', { a: 'x' }, 'x!'],
    ['every occurrence', '{{a}} and {{a}}', { a: 'x' }, 'x and x'],
    ['a placeholder without a value stays as written', 'exit code {{code}}', { other: 1 }, 'exit code {{code}}'],
    ['a value passed as undefined becomes empty', '[{{a}}]', { a: undefined }, '[]'],
    ['a null value becomes empty', '[{{a}}]', { a: null }, '[]'],
    ['an integer in plain decimal', '{{n}}', { n: 503 }, '503'],
    ['a large number without exponent', '{{n}}', { n: 1e21 }, '1000000000000000000000'],
    ['a small number without exponent', '{{n}}', { n: 1e-7 }, '0.0000001'],
    ['a fraction', '{{n}}', { n: 1.5 }, '1.5'],
    ['zero', '({{n}} of 10 done)', { n: 0 }, '(0 of 10 done)'],
    ['negative zero', '{{n}}', { n: -0 }, '0'],
    ['false', '{{a}}', { a: false }, 'false'],
    ['an empty text', '[{{a}}]', { a: '' }, '[]'],
    ['no escaping of markup', '{{a}}', { a: '<b>&amp;</b>' }, '<b>&amp;</b>'],
    ['placeholder syntax inside a value is left alone', '{{a}}', { a: '{{b}}' }, '{{b}}'],
  ])('%s', (_case, text, values, expected) => {
    expect(interpolate(text, values)).toBe(expected);
  });

  it('leaves the text unchanged without values', () => {
    expect(interpolate('Hello {{name}}')).toBe('Hello {{name}}');
  });
});
