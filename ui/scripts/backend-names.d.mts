export function registeredNames(): string[];
export function untypedCallers(allowed: readonly string[]): string[];
