import { describe, expect, it } from 'vitest';
import type { DocSection } from '../lib/types';
import { sectionsFor } from './fixtures';
import {
  chooseSection,
  classifyLink,
  dropRepeatedTitle,
  filterSections,
  isReachable,
  keepAddress,
  localImageSource,
  type SectionChoiceInput,
} from './rules';

const sections = sectionsFor('en');
const nested: DocSection[] = [
  { id: 'a', title: 'Alpha', path: 'a.md', lang: 'en', wizardStep: null, children: [
    { id: 'a1', title: 'Inner', path: 'sub/a1.md', lang: 'en', wizardStep: 'install', children: [] },
  ] },
  { id: 'b', title: 'Beta', path: 'b.md', lang: 'en', wizardStep: 'install', children: [] },
];

describe('link addresses', () => {
  it.each([
    ['', { kind: 'unsupported' }],
    ['wizard://configure/', { kind: 'step', step: 'configure' }],
    [' #step:diagnose ', { kind: 'step', step: 'diagnose' }],
    ['wizard://nowhere', { kind: 'unsupported' }],
    ['HTTPS://example.com/a', { kind: 'external', url: 'HTTPS://example.com/a' }],
    ['http://example.com', { kind: 'external', url: 'http://example.com' }],
    ['./faq.md#still-stuck', { kind: 'section', id: 'faq' }],
    ['troubleshooting?x=1', { kind: 'section', id: 'troubleshooting' }],
    ['sub/a1.md', { kind: 'unsupported' }],
    ['#only-a-fragment', { kind: 'unsupported' }],
    ['mailto:it@example.com', { kind: 'unsupported' }],
    ['file:///etc/passwd', { kind: 'unsupported' }],
    // Only an address that starts with the scheme is opened in the browser.
    ['faq.md?next=https://example.com', { kind: 'section', id: 'faq' }],
    ['notes/https://example.com', { kind: 'unsupported' }],
  ])('%s', (address, target) => {
    expect(classifyLink(address, sections)).toEqual(target);
  });

  it('finds nested sections by id and by path', () => {
    expect(classifyLink('sub/a1.md', nested)).toEqual({ kind: 'section', id: 'a1' });
  });

  it('keeps wizard links, relative addresses and the plain web schemes; empties the rest', () => {
    for (const kept of ['wizard://verify', '#step:done', './faq.md', 'https://x.test', 'mailto:a@b.test', '#top', 'irc:x', 'IRCS:x', 'xmpp:a@b.test'])
      expect(keepAddress(kept)).toBe(kept);
    // A colon after "/", "?" or "#" belongs to a relative address.
    for (const relative of ['docs/a:b', 'faq.md?at=10:30', '#note:1'])
      expect(keepAddress(relative)).toBe(relative);
    // The scheme must be one of the list exactly, not merely begin or end like one.
    for (const dropped of ['javascript:alert(1)', 'JaVaScRiPt:alert(1)', 'data:text/html,x', 'file:///etc/passwd', 'vbscript:x',
      'fakehttp:x', 'https-x:y', 'mailtox:y', 'ircx:y'])
      expect(keepAddress(dropped)).toBe('');
  });

  it('loads images only from relative paths on our own origin', () => {
    expect(localImageSource('img/a.png')).toBe('img/a.png');
    expect(localImageSource('img/a:1.png')).toBe('img/a:1.png');
    for (const remote of ['https://tracker.test/p.gif', '//tracker.test/p.gif', '\\\\tracker.test/p.gif', '/abs.png',
      ' \u0001//tracker.test/p.gif', '/\n/tracker.test/p.gif', 'data:image/png;base64,AAAA', 'javascript:x', '', null])
      expect(localImageSource(remote)).toBeNull();
  });
});

describe('heading de-duplication', () => {
  it.each([
    ['# FAQ\n\nText', 'FAQ', '\nText'],
    ['  #   FAQ  \r\nText', ' FAQ ', 'Text'],
    ['# FAQ', 'FAQ', ''],
    ['# Other\n\nText', 'FAQ', '# Other\n\nText'],
    ['## FAQ\nText', 'FAQ', '## FAQ\nText'],
  ])('%j with title %j', (markdown, title, expected) => {
    expect(dropRepeatedTitle(markdown, title)).toBe(expected);
  });
});

describe('search', () => {
  it('matches titles ignoring case, loaded pages by text, and keeps parents of matches', () => {
    const none = () => undefined;
    expect(filterSections(nested, '  ', none)).toBe(nested);
    expect(filterSections(nested, 'INNER', none).map((s) => [s.id, s.children.map((c) => c.id)])).toEqual([['a', ['a1']]]);
    expect(filterSections(nested, 'zebra', none)).toEqual([]);
    const loaded = (id: string) => (id === 'b' ? 'A zebra crossing' : undefined);
    expect(filterSections(nested, 'Zebra', loaded).map((s) => s.id)).toEqual(['b']);
  });
});

describe('choosing the section', () => {
  const base: SectionChoiceInput = {
    sections,
    firstTime: false,
    requestChanged: false,
    languageChanged: false,
    requestedId: null,
    currentStep: 'welcome',
  };
  it.each<[string, Partial<SectionChoiceInput>, string | null]>([
    ['first time on the install page', { firstTime: true, requestChanged: true, currentStep: 'install' }, 'install-node'],
    ['a requested section wins', { requestChanged: true, requestedId: 'one-click', selected: 'faq' }, 'one-click'],
    ['an unknown request falls to the selection', { requestChanged: true, requestedId: 'nope', selected: 'faq' }, 'faq'],
    ['the header keeps the selection', { requestChanged: true, selected: 'verify', currentStep: 'install' }, 'verify'],
    ['a language change keeps the section', { languageChanged: true, previousLanguageSelected: 'faq', selected: 'verify' }, 'faq'],
    ['overview when nothing fits', { requestChanged: true, currentStep: 'done' }, 'overview'],
    ['first in tree order without overview', { sections: nested, requestChanged: true, currentStep: 'done' }, 'a'],
    ['the step section in tree order', { sections: nested, firstTime: true, currentStep: 'install' }, 'a1'],
    ['none without sections', { sections: [], requestChanged: true }, null],
  ])('%s', (_name, input, expected) => {
    expect(chooseSection({ ...base, ...input })).toBe(expected);
  });
});

describe('reachable steps', () => {
  it('counts the diagnose panel as the verify step', () => {
    expect(isReachable('diagnose', 'configure')).toBe(false);
    expect(isReachable('diagnose', 'verify')).toBe(true);
    expect(isReachable('install', 'done')).toBe(true);
    expect(isReachable('elsewhere', 'done')).toBe(false);
  });
});
