// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { normaliseError } from '../lib/errors';
import { ErrorBox } from './ErrorBox';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

describe('error box', () => {
  it('renders nothing without an error', () => {
    const { container } = render(<ErrorBox error={null} />);
    expect(container.innerHTML).toBe('');
  });

  it('shows a bare text failure without an error-code line', () => {
    render(<ErrorBox error={normaliseError('disk on fire')} />);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Operation failed: disk on fire');
    expect(alert.textContent).not.toContain('Error code');
    expect(alert.getAttribute('data-error-code')).toBe('other');
  });

  it('shows the code’s text, the code line and a retry button', () => {
    const onRetry = vi.fn();
    const error = normaliseError({ code: 'http', message: 'http 503 from u', params: { status: '503', url: 'u' } });
    render(<ErrorBox error={error} title="Download failed" onRetry={onRetry} />);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Download failed');
    expect(alert.textContent).toContain('Server returned HTTP 503.');
    expect(alert.textContent).toContain('Error code: http');
    expect(alert.getAttribute('data-error-code')).toBe('http');
    fireEvent.click(screen.getByText('Retry'));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it.each<[string, { code: string; message: string; params?: Record<string, unknown> }, string | null, boolean]>([
    ['a refused download says why', { code: 'invalid_input', message: 'downloads must use https' }, 'downloads must use https', false],
    ['nothing for this platform, with the backend’s reason', { code: 'unsupported', message: 'no CC Switch installer for Linux/x64' }, 'no CC Switch installer for Linux/x64', false],
    ['a broken preset is not fixed by trying again', { code: 'config', message: 'ccSwitch.releasesApi is empty' }, 'ccSwitch.releasesApi is empty', false],
    ['a network failure may pass', { code: 'network', message: 'connection refused: 127.0.0.1:9' }, 'connection refused: 127.0.0.1:9', true],
    ['a message the text already holds is not repeated', { code: 'command_not_found', message: 'npm', params: { program: 'npm' } }, null, true],
    ['an empty message adds nothing', { code: 'http', message: '', params: { status: '503' } }, null, true],
  ])('%s', (_, failure, detail, retry) => {
    render(<ErrorBox error={normaliseError({ params: {}, ...failure })} onRetry={() => {}} />);
    const alert = screen.getByRole('alert');
    expect(alert.querySelector('.error-detail')?.textContent ?? null).toBe(detail);
    expect(screen.queryByRole('button', { name: 'Retry' }) !== null).toBe(retry);
  });
});
