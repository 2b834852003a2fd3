// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { createFakeTransport, type FakeTransport } from '../lib/transport.fixture';
import { initTransport } from '../lib/transport';
import { DocumentView } from './DocumentView';
import { sectionsFor } from './fixtures';
import { MAX_CONTAINER_DEPTH, MAX_DELIMITERS_PER_BLOCK, MAX_DOCUMENT_BYTES } from './shape';

const HOSTILE = `
# Hostile

<script>window.pwned = 1</script>
<img src="x" onerror="window.pwned = 2">
<a href="javascript:alert(1)" onclick="alert(2)">raw</a>
<iframe src="https://evil.test"></iframe>
<div onmouseover="alert(3)">hover</div>

[js](javascript:alert(1)) [JS](  JaVaScRiPt:alert(1)) [data](data:text/html;base64,PHNjcmlwdD4=)
[vb](vbscript:msgbox) [file](file:///etc/passwd)
[ref link][r]

![tracker](https://tracker.test/pixel.gif) ![proto](//tracker.test/p.gif) ![data image](data:image/svg+xml,<svg/onload=alert(1)>)
![local](img/diagram.png)

[r]: javascript:alert(4)
`;

let backend: FakeTransport;
beforeEach(() => {
  i18n.setLanguage('en');
  backend = createFakeTransport();
  initTransport(backend);
});
afterEach(cleanup);

function renderDoc(markdown: string, onStep = vi.fn(), onSection = vi.fn(), onShowTopics = vi.fn()) {
  const view = render(
    <DocumentView markdown={markdown} sections={sectionsFor('en')} onStep={onStep} onSection={onSection} onShowTopics={onShowTopics} />,
  );
  return { ...view, onStep, onSection, onShowTopics };
}

describe('document view', () => {
  it('lets nothing active out of a hostile document', () => {
    const { container } = renderDoc(HOSTILE);
    expect(container.querySelectorAll('script, iframe, object, embed, style, a, form, input')).toHaveLength(0);
    for (const element of container.querySelectorAll('*')) {
      for (const attribute of element.attributes) {
        expect(attribute.name.startsWith('on'), `${element.tagName} ${attribute.name}`).toBe(false);
        expect(attribute.value).not.toMatch(/^\s*(javascript|data|vbscript|file):/i);
      }
    }
    const images = [...container.querySelectorAll('img')].map((img) => img.getAttribute('src'));
    expect(images).toEqual(['img/diagram.png']);
    expect(container.textContent).not.toContain('window.pwned');
    expect(container.textContent).not.toContain('onerror');
    // Dangerous links stay readable as text but do nothing.
    for (const name of ['js', 'JS', 'data', 'vb', 'file', 'ref link']) {
      expect(screen.getByText(name).closest('button')).toBeNull();
      expect(screen.getByText(name).getAttribute('title')).toBe('This link cannot be opened here.');
    }
    expect(screen.getByText('tracker').className).toBe('doc-image-blocked');
    expect((window as { pwned?: number }).pwned).toBeUndefined();
  });

  it('draws the four kinds of links as buttons that act through the program', async () => {
    const { onStep, onSection } = renderDoc(
      '[Configure](wizard://configure/) [FAQ](./faq.md#x) [Site](https://example.com/help) [Broken](wizard://nowhere)',
    );
    const step = screen.getByRole('button', { name: /Configure/ });
    expect(step.getAttribute('title')).toBe('Go to the step “Configure”');
    fireEvent.click(step);
    expect(onStep).toHaveBeenCalledWith('configure');

    const topic = screen.getByRole('button', { name: 'FAQ' });
    expect(topic.getAttribute('title')).toBe('Open this topic');
    fireEvent.click(topic);
    expect(onSection).toHaveBeenCalledWith('faq');

    backend.answer('open_external', () => Promise.reject({ code: 'other', message: 'no browser', params: {} }));
    const site = screen.getByRole('button', { name: /Site/ });
    expect(site.getAttribute('title')).toBe('https://example.com/help');
    expect(site.textContent).toContain('(opens in your browser)');
    await act(async () => fireEvent.click(site));
    expect(backend.argsOf('open_external')).toEqual({ url: 'https://example.com/help' });
    expect(site.className).toContain('link-failed');
    expect(site.getAttribute('title')).toBe('Could not open link: https://example.com/help');

    expect(screen.getByText('Broken').getAttribute('title')).toBe('This link cannot be opened here.');
  });

  it('renders tables, strikethrough, task lists, autolinks and code', () => {
    const { container } = renderDoc(
      '| a | b |\n|---|---|\n| 1 | 2 |\n\n~~old~~\n\n- [x] done\n\nSee www.example.com\n\n```\ncode line\n```\n',
    );
    expect(container.querySelector('.doc-table table th')?.textContent).toBe('a');
    expect(container.querySelector('del')?.textContent).toBe('old');
    expect(container.querySelector<HTMLInputElement>('input[type=checkbox]')).toMatchObject({ checked: true, disabled: true });
    expect(screen.getByRole('button', { name: /www\.example\.com/ }).getAttribute('title')).toBe('http://www.example.com');
    expect(container.querySelector('pre.doc-code')?.textContent).toContain('code line');
  });

  // Pages just past each limit: without the check they render (or throw) quickly, so a lost
  // check fails here at once instead of holding the test run.
  it.each([
    { problem: 'too_large', markdown: 'a'.repeat(MAX_DOCUMENT_BYTES + 1) },
    { problem: 'too_deep', markdown: `# Deep\n${'>'.repeat(20_000)}` },
    { problem: 'too_deep', markdown: `${'> - '.repeat(MAX_CONTAINER_DEPTH / 2)}> *quoted*` },
    { problem: 'too_many_delimiters', markdown: `*a*${'_b'.repeat(MAX_DELIMITERS_PER_BLOCK - 1)}` },
  ])('refuses a page that is $problem without rendering it, and leads to the topics', ({ markdown, problem }) => {
    const { container, onShowTopics } = renderDoc(markdown);
    const refusal = screen.getByRole('alert');
    expect(refusal.getAttribute('data-problem')).toBe(problem);
    expect(refusal.textContent).toContain('This help page cannot be shown safely');
    expect(container.querySelector('.doc-body, blockquote, em')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show all help topics' }));
    expect(onShowTopics).toHaveBeenCalledOnce();
  });
});
