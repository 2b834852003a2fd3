import { Component, type ReactNode } from 'react';
import { useT } from '../i18n';
import { Button } from './Button';
import { Callout } from './Callout';

/**
 * What is logged of a failure: the kind of error and nothing of its message, which may quote
 * whatever the failing code held, a key included. A name that is not a plain identifier is
 * not trusted either.
 */
export function errorName(error: unknown): string {
  if (error instanceof Error) return /^[A-Za-z_$][\w$]{0,63}$/.test(error.name) ? error.name : 'Error';
  return error === null ? 'null' : typeof error;
}

export interface ErrorBoundaryProps {
  /** Names the part in the console line ("page", "help drawer"); never data of the user. */
  readonly part: string;
  /** Stands in for the part while it is failed; `retry` renders the part afresh. */
  readonly fallback: (retry: () => void) => ReactNode;
  readonly children?: ReactNode;
}

interface ErrorBoundaryState {
  readonly failed: boolean;
}

/**
 * Keeps a failing part of the window from taking the rest with it: without a boundary React
 * unmounts the whole tree and the window goes blank. The wizard's answers live in stores
 * outside the tree, so they outlast the failed part.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.error(`${this.props.part} failed: ${errorName(error)}`);
  }

  private readonly retry = () => this.setState({ failed: false });

  render(): ReactNode {
    return this.state.failed ? this.props.fallback(this.retry) : this.props.children;
  }
}

/** The box shown in place of a failed part, with Try again and any further way on. */
export function PartFailed({ onRetry, actions }: { readonly onRetry: () => void; readonly actions?: ReactNode }) {
  const t = useT();
  return (
    <Callout
      variant="danger"
      className="part-failed"
      title={t('ui.partFailed.title')}
      actions={
        <>
          <Button size="sm" variant="secondary" onClick={onRetry}>
            {t('ui.partFailed.retry')}
          </Button>
          {actions}
        </>
      }
    >
      {t('ui.partFailed.body')}
    </Callout>
  );
}
