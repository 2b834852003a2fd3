import { useId, useState } from 'react';
import { checkResultMessage, checkResultNote, checkTitle, useT } from '../../i18n';
import { Button } from '../../components/Button';
import { ErrorBox } from '../../components/ErrorBox';
import { FixActionBar } from '../../components/FixActionBar';
import { StatusBadge } from '../../components/StatusBadge';
import type { CheckResult } from '../../lib/checks';
import type { NormalisedError } from '../../lib/errors';
import { formatDuration } from '../../lib/format';
import type { InstallTarget } from '../../lib/steps';
import type { RowStatus } from './pageState';

export interface CheckRowProps {
  readonly id: string;
  readonly status: RowStatus;
  readonly result: CheckResult | undefined;
  readonly error: NormalisedError | undefined;
  readonly onRerun: () => void;
  readonly onInstall: (target: InstallTarget) => void;
}

export function CheckRow({ id, status, result, error, onRerun, onInstall }: CheckRowProps) {
  const t = useT();
  const titleId = useId();
  const settled = result !== undefined && status !== 'running' && status !== 'pending';
  return (
    <li className="check-item" data-check-id={id} data-status={status} aria-labelledby={titleId}>
      <div className="check-item-head">
        <StatusBadge status={status} />
        <h2 id={titleId} className="check-item-title">
          {checkTitle(id)}
        </h2>
        {settled && <span className="check-item-duration">{t('checks:screen.duration', { duration: formatDuration(result.durationMs) })}</span>}
      </div>
      <p className="check-item-message">
        {settled && checkResultMessage(result)}
        {status === 'running' && t('checks:screen.checking')}
        {status === 'pending' && t('status.pending')}
      </p>
      {settled && checkResultNote(result) && <p className="check-item-message muted">{checkResultNote(result)}</p>}
      {result && result.details.length > 0 && <Details lines={result.details} />}
      {/* Kept while the row re-checks, so that a repair's outcome stays in view; its buttons wait for the new result. */}
      {result && <FixActionBar fixes={settled ? result.fixes : []} onRerun={onRerun} onInstall={onInstall} />}
      <ErrorBox error={error} onRetry={onRerun} />
    </li>
  );
}

function Details({ lines }: { readonly lines: readonly string[] }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const blockId = useId();
  return (
    <div className="check-item-details">
      <Button size="sm" variant="ghost" aria-expanded={open} aria-controls={blockId} onClick={() => setOpen((o) => !o)}>
        {open ? t('checks:screen.details.hide') : t('checks:screen.details.show')}
      </Button>
      {open && (
        <pre id={blockId} className="details-block selectable" tabIndex={0}>
          {lines.join('\n')}
        </pre>
      )}
    </div>
  );
}
