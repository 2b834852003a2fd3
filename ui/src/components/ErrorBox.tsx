import type { ReactNode } from 'react';
import { errorText, useT } from '../i18n';
import type { NormalisedError } from '../lib/errors';
import { Button } from './Button';
import { Callout } from './Callout';

export interface ErrorBoxProps {
  readonly error: NormalisedError | null | undefined;
  readonly title?: ReactNode;
  readonly onRetry?: () => void;
  readonly retryLabel?: ReactNode;
  /** Further buttons beside Retry. */
  readonly actions?: ReactNode;
}

/**
 * Codes whose failure comes back the same however often it is tried: the request itself is refused.
 * Offering Retry for them would be a button that cannot help.
 */
const LASTING_CODES: ReadonlySet<string> = new Set(['unsupported', 'invalid_input', 'config']);

/** Whether trying the same thing again can end otherwise (a network, a server, a busy file). */
export const retryCanHelp = (error: NormalisedError): boolean => !LASTING_CODES.has(error.code);

/**
 * The backend's own message, already redacted there, when it says more than the text chosen by
 * the code: "Invalid input." alone does not tell the user that a download was refused for being
 * plain http.
 */
export function errorDetail(error: NormalisedError, text: string): string | null {
  const message = error.message.trim();
  if (error.code === 'other' || message === '' || text.includes(message)) return null;
  return message;
}

export function ErrorBox({ error, title, onRetry, retryLabel, actions }: ErrorBoxProps) {
  const t = useT();
  if (!error) return null;
  const retry = onRetry !== undefined && retryCanHelp(error) ? onRetry : undefined;
  const hasActions = retry !== undefined || actions !== undefined;
  const text = errorText(error);
  const detail = errorDetail(error, text);
  return (
    <Callout
      variant="danger"
      title={title ?? t('errors.title')}
      data-error-code={error.code}
      actions={
        hasActions ? (
          <>
            {retry && (
              <Button size="sm" variant="secondary" onClick={retry}>
                {retryLabel ?? t('actions.retry')}
              </Button>
            )}
            {actions}
          </>
        ) : undefined
      }
    >
      <div className="error-text">{text}</div>
      {detail !== null && <div className="error-detail selectable">{detail}</div>}
      {error.code !== 'other' && <div className="error-code mono selectable">{t('ui.errorCode', { code: error.code })}</div>}
    </Callout>
  );
}
