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
  /**
   * Also shows the backend's own message under the text: where the error is about something the
   * user typed, it says what to correct (such as which file was refused and why).
   */
  readonly showMessage?: boolean;
}

export function ErrorBox({ error, title, onRetry, retryLabel, actions, showMessage = false }: ErrorBoxProps) {
  const t = useT();
  if (!error) return null;
  const hasActions = onRetry !== undefined || actions !== undefined;
  return (
    <Callout
      variant="danger"
      title={title ?? t('errors.title')}
      data-error-code={error.code}
      actions={
        hasActions ? (
          <>
            {onRetry && (
              <Button size="sm" variant="secondary" onClick={onRetry}>
                {retryLabel ?? t('actions.retry')}
              </Button>
            )}
            {actions}
          </>
        ) : undefined
      }
    >
      <div className="error-text">{errorText(error)}</div>
      {/* A failure without a code already has its message in the text. */}
      {showMessage && error.code !== 'other' && error.message !== '' && (
        <div className="error-detail selectable">{error.message}</div>
      )}
      {error.code !== 'other' && <div className="error-code mono selectable">{t('ui.errorCode', { code: error.code })}</div>}
    </Callout>
  );
}
