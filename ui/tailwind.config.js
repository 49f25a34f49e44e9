/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  darkMode: 'class',
  theme: {
    extend: {
      colors: {
        accent: {
          DEFAULT: '#d02e28',
          hover: '#b02622',
        },
        app: 'var(--bg-app)',
        sidebar: 'var(--bg-sidebar)',
        card: 'var(--bg-card)',
        'card-hover': 'var(--bg-card-hover)',
        input: 'var(--bg-input)',
        elevated: 'var(--bg-elevated)',
        overlay: 'var(--bg-overlay)',
        code: 'var(--bg-code)',
        'text-primary': 'var(--text-primary)',
        'text-secondary': 'var(--text-secondary)',
        'text-tertiary': 'var(--text-tertiary)',
        'text-inverse': 'var(--text-inverse)',
        'border-primary': 'var(--border-primary)',
        'border-secondary': 'var(--border-secondary)',
        // Text fields, selects and secondary buttons, in both themes.
        field: {
          DEFAULT: 'var(--field-bg)',
          hover: 'var(--field-bg-hover)',
          text: 'var(--field-text)',
          muted: 'var(--field-text-muted)',
          placeholder: 'var(--field-placeholder)',
          border: 'var(--field-border)',
        },
      },
      // Accent-coloured text and icons: the dark theme's red reads on its dark grounds.
      textColor: {
        accent: {
          DEFAULT: 'var(--accent-text)',
          hover: 'var(--accent-text-hover)',
        },
      },
      boxShadow: {
        card: 'var(--shadow-card)',
        'card-hover': 'var(--shadow-card-hover)',
      },
    },
  },
  plugins: [],
};
