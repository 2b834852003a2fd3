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

export function ErrorBox({ error, title, onRetry, retryLabel, actions }: ErrorBoxProps) {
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
      {error.code !== 'other' && <div className="error-code mono selectable">{t('ui.errorCode', { code: error.code })}</div>}
    </Callout>
  );
}
