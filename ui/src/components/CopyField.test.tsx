// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { COPY_FEEDBACK_MS, copyText } from '../lib/clipboard';
import { CopyField } from './CopyField';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  i18n.setLanguage('zh-CN');
});

function stubClipboard(writeText: (text: string) => Promise<void>) {
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: vi.fn(writeText) } });
  return navigator.clipboard.writeText as ReturnType<typeof vi.fn>;
}

const press = async () => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button'));
  });
};

describe('copy field', () => {
  it('shows an em dash for an empty value', () => {
    render(<CopyField value="" />);
    expect(screen.getByText('—')).toBeTruthy();
  });

  it('says "Copied" for 1500 ms, and a new copy restarts that time', async () => {
    vi.useFakeTimers();
    const writeText = stubClipboard(async () => {});
    render(<CopyField value="npm install -g @openai/codex" />);

    await press();
    expect(writeText).toHaveBeenCalledWith('npm install -g @openai/codex');
    expect(screen.getByRole('button').textContent).toBe('Copied');

    act(() => vi.advanceTimersByTime(COPY_FEEDBACK_MS - 500));
    await press();
    act(() => vi.advanceTimersByTime(COPY_FEEDBACK_MS - 100));
    expect(screen.getByRole('button').textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(100));
    expect(screen.getByRole('button').textContent).toBe('Copy');
  });

  it('asks to copy by hand when no clipboard works', async () => {
    stubClipboard(async () => {
      throw new Error('denied');
    });
    document.execCommand = vi.fn(() => false);
    render(<CopyField value="x" />);
    await press();
    expect(screen.getByRole('alert').textContent).toBe('Copy failed — please select the text and copy it by hand');
  });
});

describe('copyText', () => {
  it('falls back to the copy command when the clipboard refuses', async () => {
    const execCommand = vi.fn(() => true);
    const doc = Object.assign(document, { execCommand });
    const clipboard = { writeText: vi.fn(async () => Promise.reject(new Error('not allowed'))) };
    await expect(copyText('abc', { clipboard, document: doc })).resolves.toBeUndefined();
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('fails when neither way is there', async () => {
    await expect(copyText('abc', { clipboard: null, document: null })).rejects.toThrow();
  });
});
