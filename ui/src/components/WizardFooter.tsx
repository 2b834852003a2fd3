import type { ReactNode } from 'react';
import { useT } from '../i18n';
import { Button } from './Button';

export interface WizardFooterProps {
  /** Without it there is no Back button (the first page has nowhere to go back to). */
  readonly onBack?: () => void;
  readonly onNext?: () => void;
  readonly backDisabled?: boolean;
  readonly nextDisabled?: boolean;
  readonly nextLabel?: ReactNode;
  readonly nextLoading?: boolean;
  /** Shown between the two buttons. */
  readonly children?: ReactNode;
}

export function WizardFooter({
  onBack,
  onNext,
  backDisabled,
  nextDisabled,
  nextLabel,
  nextLoading,
  children,
}: WizardFooterProps) {
  const t = useT();
  // The footer stays in view at the bottom of the scrolling page, so the primary action is
  // reachable at the smallest window size without scrolling.
  return (
    <div className="wizard-footer">
      {onBack && (
        <Button variant="ghost" onClick={onBack} disabled={backDisabled}>
          {t('actions.back')}
        </Button>
      )}
      <div className="wizard-footer-middle">{children}</div>
      <Button variant="primary" onClick={onNext} disabled={nextDisabled} loading={nextLoading}>
        {nextLabel ?? t('actions.next')}
      </Button>
    </div>
  );
}
