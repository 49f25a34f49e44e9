/** The look every text field and select shares, from tokens that have a light and a dark value. */
const fieldLook =
  'rounded-lg border border-field-border bg-field px-3 py-2 text-sm text-field-text ' +
  'placeholder:text-field-placeholder transition-colors ' +
  'focus:outline-none focus:ring-1 focus:ring-accent focus:border-accent ' +
  'disabled:opacity-50 disabled:cursor-not-allowed';

/** A field as wide as its column. */
export const fieldClass = `w-full ${fieldLook}`;

/**
 * A select with the same look. The toolkit draws a native select with its own light
 * background under the theme's text colour, so the page draws it (`select-field`).
 */
export const selectClass = `select-field ${fieldClass}`;

/** A select as wide as its choices, for toolbars and rows. */
export const inlineSelectClass = `select-field ${fieldLook}`;
