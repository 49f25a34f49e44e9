export { parseCommaList } from './commaList';
export { newFileState, type FileState } from './fileState';
export { TextEditor, type TextEditorProps } from './TextEditor';
export {
  chosenToolOptions,
  DEFAULT_TOOL_GROUPS,
  SINGLE_TOOL_OPTIONS,
  TOOL_GROUP_OPTIONS,
  toolPickerButtonText,
  type ToolOption,
  type ToolOptionGroup,
} from './toolCatalog';
export { ToolPicker, useCloseOnOutsidePress, type ToolPickerProps } from './ToolPicker';
