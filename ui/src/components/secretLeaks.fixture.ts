// For view tests: where on the page a secret can be seen or read back. A key belongs in a
// password field only; a text field shows its value as plainly as a paragraph does.

/** Each place showing `secret` below `root`, described for the failure message; empty when none. */
export function placesShowing(secret: string, root: Element = document.body): string[] {
  const found: string[] = [];
  if (root.textContent?.includes(secret)) found.push('text');
  for (const element of root.querySelectorAll('*')) {
    const isPassword = element instanceof HTMLInputElement && element.type === 'password';
    if ((element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) && !isPassword) {
      if (element.value.includes(secret)) found.push(`typed value of ${describe(element)}`);
    }
    for (const attribute of element.attributes) {
      // React mirrors a controlled field's value into its value attribute; a password field
      // shows neither. Every other attribute can reach the screen (title, placeholder, label).
      if (isPassword && attribute.name === 'value') continue;
      if (attribute.value.includes(secret)) found.push(`${attribute.name} attribute of ${describe(element)}`);
    }
  }
  return found;
}

function describe(element: Element): string {
  const name = element.getAttribute('name') ?? element.id;
  const type = element.getAttribute('type');
  return `<${element.tagName.toLowerCase()}${type ? ` type=${type}` : ''}${name ? ` ${name}` : ''}>`;
}
