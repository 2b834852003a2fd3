import type { ReactNode } from 'react';
import { useT } from '../i18n';
import { useCopy } from '../lib/clipboard';
import { Button } from './Button';
import { CheckIcon, CopyIcon } from './icons';

export interface CopyFieldProps {
  readonly label?: ReactNode;
  readonly value: string;
  /** Commands, paths and keys read best in a fixed-width font. */
  readonly mono?: boolean;
  readonly hint?: ReactNode;
  readonly actions?: ReactNode;
}

export function CopyField({ label, value, mono = true, hint, actions }: CopyFieldProps) {
  const t = useT();
  const { state, copy } = useCopy();
  return (
    <div className="copy-field">
      {label && <div className="field-label">{label}</div>}
      <div className="copy-field-row">
        <div className={['copy-field-value', 'selectable', mono ? 'mono' : ''].join(' ')}>{value || '—'}</div>
        <Button
          size="sm"
          variant="secondary"
          icon={state === 'copied' ? <CheckIcon /> : <CopyIcon />}
          onClick={() => void copy(value)}
          disabled={!value}
        >
          {state === 'copied' ? t('actions.copied') : t('actions.copy')}
        </Button>
        {actions}
      </div>
      {state === 'failed' && (
        <div className="copy-field-failed" role="alert">
          {t('ui.copyFailed')}
        </div>
      )}
      {hint && <div className="field-hint">{hint}</div>}
    </div>
  );
}
