// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import type { LogLine } from '../lib/types';
import { LogView, logWindow } from './LogView';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

const lines = (n: number): LogLine[] => Array.from({ length: n }, (_, i) => ({ stream: 'stdout', line: `line ${i + 1}` }));

describe('log window', () => {
  it.each([
    [0, 0, 0],
    [2000, 0, 2000],
    [2001, 1, 2000],
    [2500, 500, 2000],
  ])('%i lines: %i hidden, %i shown', (total, hidden, shown) => {
    const window = logWindow(lines(total));
    expect(window.hidden).toBe(hidden);
    expect(window.shown).toHaveLength(shown);
  });
});

describe('log view', () => {
  it('shows the last 2000 of 2500 lines under a line telling how many are hidden', () => {
    render(<LogView lines={lines(2500)} />);
    const log = screen.getByRole('log');
    const rows = [...log.children].map((row) => row.textContent);
    expect(rows).toHaveLength(2001);
    expect(rows[0]).toBe('500 earlier lines hidden');
    expect(rows[1]).toBe('line 501');
    expect(rows.at(-1)).toBe('line 2500');
  });

  it('shows the caller’s empty text, or the default one', () => {
    const { rerender } = render(<LogView lines={[]} />);
    expect(screen.getByRole('log').textContent).toBe('No output yet');
    rerender(<LogView lines={[]} emptyText="Nothing ran" />);
    expect(screen.getByRole('log').textContent).toBe('Nothing ran');
  });

  it('marks lines by stream so stderr and system lines look different', () => {
    const mixed: LogLine[] = [
      { stream: 'stdout', line: 'out' },
      { stream: 'stderr', line: 'err' },
      { stream: 'system', line: '' },
    ];
    render(<LogView lines={mixed} />);
    const rows = [...screen.getByRole('log').children];
    expect(rows.map((r) => r.className)).toEqual(['log-line log-stdout', 'log-line log-stderr', 'log-line log-system']);
  });
});

describe('log view scrolling', () => {
  /** jsdom has no layout: give the box a fixed height and a content height of 1000 px. */
  function measuredLog() {
    const view = render(<LogView lines={lines(10)} />);
    const box = screen.getByRole('log');
    Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => 1000 });
    Object.defineProperty(box, 'clientHeight', { configurable: true, get: () => 240 });
    const scrollTo = (top: number) => {
      box.scrollTop = top;
      fireEvent.scroll(box);
    };
    return { box, scrollTo, addLines: (n: number) => view.rerender(<LogView lines={lines(n)} />) };
  }

  it.each([
    ['follows new lines when the user was at the bottom', 760, 1000],
    ['follows new lines within 24 px of the bottom', 736, 1000],
    ['stays where the user scrolled to further up', 735, 735],
  ])('%s', (_, position, after) => {
    const { box, scrollTo, addLines } = measuredLog();
    scrollTo(position);
    addLines(11);
    expect(box.scrollTop).toBe(after);
  });
});
