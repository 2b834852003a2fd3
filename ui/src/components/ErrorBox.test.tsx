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
});
