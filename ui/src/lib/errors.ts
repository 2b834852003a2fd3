/** The backend's error object; `normaliseError` gives every other failure this shape too. */
export interface NormalisedError {
  readonly code: string;
  readonly message: string;
  readonly params: Readonly<Record<string, unknown>>;
}

/**
 * Any failure in the one shape the interface shows: the backend's error object passes through,
 * everything else (a refusal text, an exception, a stray value) becomes code "other".
 */
export function normaliseError(failure: unknown): NormalisedError {
  if (isObject(failure) && typeof failure.code === 'string' && typeof failure.message === 'string') {
    return { code: failure.code, message: failure.message, params: isObject(failure.params) ? failure.params : {} };
  }
  return { code: 'other', message: messageOf(failure), params: {} };
}

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message || failure.name || failure.constructor.name;
  switch (typeof failure) {
    case 'string':
      return failure;
    case 'number':
    case 'boolean':
    case 'bigint':
      return String(failure);
    case 'object':
      if (failure === null) return '';
      if (typeof (failure as { message?: unknown }).message === 'string') return (failure as { message: string }).message;
      return jsonOrTypeTag(failure);
    default:
      return '';
  }
}

function jsonOrTypeTag(value: object): string {
  try {
    return JSON.stringify(value) ?? Object.prototype.toString.call(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
